/*
 * Keeps in memory what a run does with its screen, clock and exit. Objects given the same
 * CallRecord note their calls there in the order they come. Without a record, the terminal still
 * gathers its text.
 */
#include "platform/memory/recorded_console.h"

#include <string>

namespace meridox {

void RecordedTerminal::clearTextArea() {
  note("clearTextArea");
  console_ += '\f';
}

void RecordedTerminal::setForeground(int colour) {
  note("setForeground " + std::to_string(colour));
}

void RecordedTerminal::write(std::string_view text) {
  note("write " + std::string(text));
  console_ += text;
}

void RecordedTerminal::lineEnd() {
  note("lineEnd");
  console_ += '\n';
}

void RecordedTerminal::pauseTicks(int ticks) { note("pauseTicks " + std::to_string(ticks)); }

void RecordedTerminal::discardTypeAhead() { note("discardTypeAhead"); }

void RecordedTerminal::note(std::string what) {
  if (record_ != nullptr) record_->record(std::move(what));
}

ClockReading RecordedClock::now() {
  if (record_ != nullptr) record_->record("clock");
  if (readings_.empty()) return ClockReading{1996, 6, 15, 14, 3, 27, 0};
  ClockReading reading = readings_.front();
  // The last reading stays queued: with A and B set, three calls give A, B, B.
  if (readings_.size() > 1) readings_.pop_front();
  return reading;
}

void RecordedProcess::exit(int status) {
  if (record_ != nullptr) record_->record("exit " + std::to_string(status));
  // Thrown after the note, since nothing below a throw runs.
  throw Exited{status};
}

}  // namespace meridox
