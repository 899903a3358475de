/*
 * Draws terminal output on a grid of cells in memory and ends the process by throwing. Text
 * reaches the cells through putChar(), which leaves wrapping and scrolling to newLine(). Breaks
 * planned by a test or arriving in a pause set one flag, which breakPending() returns and nothing
 * here resets.
 */
#include "testing/fake_console.h"

#include <algorithm>
#include <stdexcept>

namespace meridox::fake {

void FakeTerminal::clearTextArea() {
  RecordedTerminal::clearTextArea();
  for (int r = 0; r < kRows - 1; ++r) {
    for (auto& cell : screen_[r]) cell = Cell{' ', colour_};
  }
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void FakeTerminal::setForeground(int colour) {
  RecordedTerminal::setForeground(colour);
  colour_ = colour;
}

void FakeTerminal::write(std::string_view text) {
  RecordedTerminal::write(text);
  for (char ch : text) putChar(ch);
}

void FakeTerminal::lineEnd() {
  RecordedTerminal::lineEnd();
  newLine();
}

void FakeTerminal::pauseTicks(int ticks) {
  RecordedTerminal::pauseTicks(ticks);
  pauses_.push_back(ticks);
  if (breakInPause_) {
    breakInPause_ = false;
    breakArrived_ = true;
  }
}

bool FakeTerminal::breakPending() {
  // The count rises before the comparison, so a limit of 3 lets three checks through and the
  // fourth throws.
  if (++breakChecks_ > mostChecks_) throw std::logic_error("a break check repeats for ever");
  const std::size_t events = record_.recorded();
  eventsAtChecks_.push_back(events);
  if (breakAt_ >= 0 && breakChecks_ >= breakAt_) breakArrived_ = true;
  if (events >= breakAtEvent_) breakArrived_ = true;
  return breakArrived_;
}

void FakeTerminal::discardTypeAhead() {
  RecordedTerminal::discardTypeAhead();
  ++discards_;
}

std::string FakeTerminal::row(int row) const {
  std::string text;
  for (const Cell& cell : screen_[row - 1]) text += cell.ch;
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void FakeTerminal::putChar(char ch) {
  // Wrapping waits for the next character: after 80 of them the column is 81, and a lineEnd() then
  // moves down one row, not two.
  if (cursorColumn_ > kColumns) newLine();
  screen_[cursorRow_ - 1][cursorColumn_ - 1] = Cell{ch, colour_};
  ++cursorColumn_;
}

void FakeTerminal::newLine() {
  cursorColumn_ = 1;
  if (cursorRow_ < kRows - 1) {
    ++cursorRow_;
    return;
  }
  for (int r = 0; r < kRows - 2; ++r) {
    std::copy(std::begin(screen_[r + 1]), std::end(screen_[r + 1]), std::begin(screen_[r]));
  }
  for (auto& cell : screen_[kRows - 2]) cell = Cell{' ', colour_};
}

void FakeProcess::exit(int status) {
  if (requested_ != 0) endBySignal();
  RecordedProcess::exit(status);
}

void FakeProcess::releaseEnd() {
  held_ = false;
  if (requested_ != 0) endBySignal();
}

void FakeProcess::requestEnd(int signal) {
  // The first signal is kept and later ones are ignored; 15 ends as Exited{143, 15}.
  if (requested_ == 0) requested_ = signal;
  if (!held_) endBySignal();
}

void FakeProcess::endBySignal() {
  record_.record("ended by signal " + std::to_string(requested_));
  throw Exited{128 + requested_, requested_};
}

}  // namespace meridox::fake
