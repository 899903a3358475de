#pragma once

// A screen, a clock and an exit that keep in memory what a run would show:
// meridox-check's dry run runs meridox on them, the hook reads a run's
// settings behind them, and the tests' platform double is built on them.

#include <cstddef>
#include <deque>
#include <limits>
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

/// One screen cell.
struct Cell {
  char ch = ' ';
  int colour = 7;
};

/// Terminal over a screen in memory; every call but the break check is
/// recorded in `record`.
class RecordedTerminal final : public Terminal {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  /// Uses `record`, which must outlive this object.
  explicit RecordedTerminal(CallRecord& record) : record_(record) {}

  /// Blanks every row but the last and homes the cursor.
  void clearTextArea() override;
  void setForeground(int colour) override;
  /// Wraps at the right edge and scrolls the text area.
  void write(std::string_view text) override;
  void lineEnd() override;
  /// Keeps the length; a planned break arrives here.
  void pauseTicks(int ticks) override;
  /// True from the planned check or event on, or once a break arrived.
  bool breakPending() override;
  void discardTypeAhead() override;

  /// Row `row` (1-based) as text, trailing blanks removed.
  std::string row(int row) const;
  const Cell& cell(int row, int column) const { return screen_[row - 1][column - 1]; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  int colour() const { return colour_; }
  /// Everything written, line ends as "\n", clears as "\f".
  const std::string& consoleText() const { return console_; }
  /// The lengths, in ticks, of the pauses asked for.
  const std::vector<int>& pauses() const { return pauses_; }
  /// A break becomes pending at the `nth` check (1-based) from now.
  void breakAtCheck(int nth) { breakAt_ = breakChecks_ + nth; }
  /// A break becomes pending at the first check made once `count` events
  /// have been recorded, that is just before the step of event `count`.
  void breakAtEvent(std::size_t count) { breakAtEvent_ = count; }
  /// A break arrives during the next pause.
  void breakDuringPause() { breakInPause_ = true; }
  /// A break arrives now, as one typed while a job runs.
  void breakArrives() { breakArrived_ = true; }
  int breakChecks() const { return breakChecks_; }
  /// More break checks than `most` mean one that repeats for ever: from
  /// then on breakPending() throws std::logic_error, so that a test fails
  /// instead of hanging.
  void limitChecks(int most) { mostChecks_ = most; }
  /// For each break check so far, in order, how many events had been
  /// recorded when it was made.
  const std::vector<std::size_t>& eventsAtChecks() const { return eventsAtChecks_; }
  int typeAheadDiscards() const { return discards_; }

 private:
  void putChar(char ch);
  void newLine();

  CallRecord& record_;
  Cell screen_[kRows][kColumns];
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int colour_ = 7;
  std::string console_;
  std::vector<int> pauses_;
  int breakChecks_ = 0;
  int mostChecks_ = std::numeric_limits<int>::max();
  std::vector<std::size_t> eventsAtChecks_;
  int breakAt_ = -1;
  std::size_t breakAtEvent_ = static_cast<std::size_t>(-1);
  bool breakInPause_ = false;
  bool breakArrived_ = false;
  int discards_ = 0;
};

/// Clock that hands out set readings; every reading is recorded in `record`.
class RecordedClock final : public Clock {
 public:
  /// Uses `record`, which must outlive this object.
  explicit RecordedClock(CallRecord& record) : record_(record) {}
  /// The next set reading (the last one repeats), or a fixed moment when
  /// none was set.
  ClockReading now() override;

  /// Readings handed out in turn; the last one repeats.
  void set(std::vector<ClockReading> readings) {
    readings_.assign(readings.begin(), readings.end());
  }

 private:
  CallRecord& record_;
  std::deque<ClockReading> readings_;
};

/// Thrown by RecordedProcess so that a test sees how the run ended.
struct Exited {
  int status;      ///< the exit status, or 128 and the signal, as a shell tells it
  int signal = 0;  ///< the signal that ended the process, or 0
};

/// Process whose end is an exception; the end is recorded in `record`, as
/// "exit N" or "ended by signal N".
class RecordedProcess final : public Process {
 public:
  /// Uses `record`, which must outlive this object.
  explicit RecordedProcess(CallRecord& record) : record_(record) {}
  /// Throws Exited{status}, or ends by the signal held.
  [[noreturn]] void exit(int status) override;
  void holdEnd() override { held_ = true; }
  /// Ends by the signal held, if one came.
  void releaseEnd() override;

  /// A request from outside to end the process by `signal`, now: kept while
  /// the end is held, the end at once otherwise (Exited{128 + signal, signal}).
  void requestEnd(int signal);
  bool endHeld() const { return held_; }

 private:
  [[noreturn]] void endBySignal();

  CallRecord& record_;
  bool held_ = false;
  int requested_ = 0;
};

}  // namespace meridox
