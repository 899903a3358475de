#pragma once

// A screen, a clock and an exit that keep in memory what a run would show:
// meridox-check's dry run runs meridox on them, and the tests' platform
// double is built on them
// (testing/fake_console.h adds the screen's cells and the planned breaks).

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace meridox {

/// Where the recorded roles note the calls they see.
class CallRecord {
 public:
  virtual ~CallRecord() = default;
  /// Notes one call as it comes, e.g. "write HELLO" or "exit 3".
  virtual void record(std::string what) = 0;
  /// How many calls have been noted so far.
  virtual std::size_t recorded() const = 0;
};

/// Terminal that keeps what a run writes; every call but the break check is
/// noted in the record it is given, if any. Nobody sits at its keyboard:
/// no break ever comes.
class RecordedTerminal : public Terminal {
 public:
  /// Notes no call.
  RecordedTerminal() = default;
  /// Notes each call in `record`, which must outlive this object.
  explicit RecordedTerminal(CallRecord& record) : record_(&record) {}

  void clearTextArea() override;
  void setForeground(int colour) override;
  void write(std::string_view text) override;
  void lineEnd() override;
  void pauseTicks(int ticks) override;
  bool breakPending() override { return false; }
  void discardTypeAhead() override;

  /// Everything written, line ends as "\n", clears as "\f".
  const std::string& consoleText() const { return console_; }

 private:
  void note(std::string what);

  CallRecord* record_ = nullptr;
  std::string console_;
};

/// Clock that hands out set readings; every reading is noted in the record
/// it is given, if any.
class RecordedClock final : public Clock {
 public:
  /// Notes no reading.
  RecordedClock() = default;
  /// Notes each reading in `record`, which must outlive this object.
  explicit RecordedClock(CallRecord& record) : record_(&record) {}
  /// The next set reading (the last one repeats), or a fixed moment when
  /// none was set.
  ClockReading now() override;

  /// Readings handed out in turn; the last one repeats.
  void set(std::vector<ClockReading> readings) {
    readings_.assign(readings.begin(), readings.end());
  }

 private:
  CallRecord* record_ = nullptr;
  std::deque<ClockReading> readings_;
};

/// Thrown by RecordedProcess so that a caller sees how the run ended.
struct Exited {
  int status;      ///< the exit status, or 128 and the signal, as a shell tells it
  int signal = 0;  ///< the signal that ended the process, or 0
};

/// Process whose end is an exception; the end is noted in the record it is
/// given, if any, as "exit N". Nothing from outside asks it to end.
class RecordedProcess : public Process {
 public:
  /// Notes no end.
  RecordedProcess() = default;
  /// Notes the end in `record`, which must outlive this object.
  explicit RecordedProcess(CallRecord& record) : record_(&record) {}
  /// Throws Exited{status}.
  [[noreturn]] void exit(int status) override;
  void holdEnd() override {}
  void releaseEnd() override {}

 private:
  CallRecord* record_ = nullptr;
};

}  // namespace meridox
