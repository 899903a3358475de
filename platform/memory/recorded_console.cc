#include "platform/memory/recorded_console.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace meridox {

void RecordedTerminal::clearTextArea() {
  record_.record("clearTextArea");
  for (int r = 0; r < kRows - 1; ++r) {
    for (auto& cell : screen_[r]) cell = Cell{' ', colour_};
  }
  cursorRow_ = 1;
  cursorColumn_ = 1;
  console_ += '\f';
}

void RecordedTerminal::setForeground(int colour) {
  record_.record("setForeground " + std::to_string(colour));
  colour_ = colour;
}

void RecordedTerminal::write(std::string_view text) {
  record_.record("write " + std::string(text));
  for (char ch : text) putChar(ch);
  console_ += text;
}

void RecordedTerminal::lineEnd() {
  record_.record("lineEnd");
  newLine();
  console_ += '\n';
}

void RecordedTerminal::pauseTicks(int ticks) {
  record_.record("pauseTicks " + std::to_string(ticks));
  pauses_.push_back(ticks);
  if (breakInPause_) {
    breakInPause_ = false;
    breakArrived_ = true;
  }
}

bool RecordedTerminal::breakPending() {
  if (++breakChecks_ > mostChecks_) throw std::logic_error("a break check repeats for ever");
  const std::size_t events = record_.recorded();
  eventsAtChecks_.push_back(events);
  if (breakAt_ >= 0 && breakChecks_ >= breakAt_) breakArrived_ = true;
  if (events >= breakAtEvent_) breakArrived_ = true;
  return breakArrived_;
}

void RecordedTerminal::discardTypeAhead() {
  record_.record("discardTypeAhead");
  ++discards_;
}

std::string RecordedTerminal::row(int row) const {
  std::string text;
  for (const Cell& cell : screen_[row - 1]) text += cell.ch;
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void RecordedTerminal::putChar(char ch) {
  if (cursorColumn_ > kColumns) newLine();
  screen_[cursorRow_ - 1][cursorColumn_ - 1] = Cell{ch, colour_};
  ++cursorColumn_;
}

void RecordedTerminal::newLine() {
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

ClockReading RecordedClock::now() {
  record_.record("clock");
  if (readings_.empty()) return ClockReading{1996, 6, 15, 14, 3, 27, 0};
  ClockReading reading = readings_.front();
  if (readings_.size() > 1) readings_.pop_front();
  return reading;
}

void RecordedProcess::exit(int status) {
  if (requested_ != 0) endBySignal();
  record_.record("exit " + std::to_string(status));
  throw Exited{status};
}

void RecordedProcess::releaseEnd() {
  held_ = false;
  if (requested_ != 0) endBySignal();
}

void RecordedProcess::requestEnd(int signal) {
  if (requested_ == 0) requested_ = signal;
  if (!held_) endBySignal();
}

void RecordedProcess::endBySignal() {
  record_.record("ended by signal " + std::to_string(requested_));
  throw Exited{128 + requested_, requested_};
}

}  // namespace meridox
