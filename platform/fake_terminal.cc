/*
 * Models a text screen in memory, keeping a running transcript in console_ beside the grid of
 * cells. Written text goes through putChar and newLine, which scroll rather than let the cursor
 * enter the bottom row. Pauses and planned triggers set breakArrived_, which breakPending reports.
 */
#include "platform/fake_terminal.h"

#include <algorithm>
#include <stdexcept>

#include "testing/fake_platform.h"

namespace meridox::fake {

void FakeTerminal::clearTextArea() {
  record_.record("clearTextArea");
  for (int r = 0; r < kRows - 1; ++r) {
    for (auto& cell : screen_[r]) cell = Cell{' ', colour_};
  }
  cursorRow_ = 1;
  cursorColumn_ = 1;
  console_ += '\f';
}

void FakeTerminal::setForeground(int colour) {
  record_.record("setForeground " + std::to_string(colour));
  colour_ = colour;
}

void FakeTerminal::write(std::string_view text) {
  record_.record("write " + std::string(text));
  for (char ch : text) putChar(ch);
  console_ += text;
}

void FakeTerminal::lineEnd() {
  record_.record("lineEnd");
  newLine();
  console_ += '\n';
}

void FakeTerminal::pauseTicks(int ticks) {
  record_.record("pauseTicks " + std::to_string(ticks));
  pauses_.push_back(ticks);
  if (breakInPause_) {
    breakInPause_ = false;
    breakArrived_ = true;
  }
}

bool FakeTerminal::breakPending() {
  // Throwing past mostChecks_ ends a loop that would otherwise poll for ever.
  if (++breakChecks_ > mostChecks_) throw std::logic_error("a break check repeats for ever");
  const std::size_t events = record_.recorded();
  eventsAtChecks_.push_back(events);
  if (breakAt_ >= 0 && breakChecks_ >= breakAt_) breakArrived_ = true;
  if (events >= breakAtEvent_) breakArrived_ = true;
  return breakArrived_;
}

void FakeTerminal::discardTypeAhead() {
  record_.record("discardTypeAhead");
  ++discards_;
}

std::string FakeTerminal::row(int row) const {
  std::string text;
  for (const Cell& cell : screen_[row - 1]) text += cell.ch;
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void FakeTerminal::putChar(char ch) {
  // Wrapping waits for the next character: a full row leaves the column at kColumns + 1, so a
  // lineEnd then moves down once, not twice.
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
  // Copying from the top down reads each row before it is overwritten.
  for (int r = 0; r < kRows - 2; ++r) {
    std::copy(std::begin(screen_[r + 1]), std::end(screen_[r + 1]), std::begin(screen_[r]));
  }
  for (auto& cell : screen_[kRows - 2]) cell = Cell{' ', colour_};
}

}  // namespace meridox::fake
