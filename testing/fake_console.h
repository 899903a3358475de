#pragma once

// The screen, the keyboard and the end of the platform double: the recorded
// console that ships, with an 80 by 25 screen a test reads back cell by
// cell, and the breaks and the requests to end that a test plans.

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "platform/memory/recorded_console.h"

namespace meridox::fake {

/// One screen cell.
struct Cell {
  char ch = ' ';
  int colour = 7;
};

/// The recorded terminal over a screen in memory, with planned breaks.
class FakeTerminal final : public RecordedTerminal {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  /// Uses `record`, which must outlive this object.
  explicit FakeTerminal(CallRecord& record) : RecordedTerminal(record), record_(record) {}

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

/// The recorded process, to which a request to end it from outside (a
/// signal) can come; its end is recorded as "exit N" or "ended by signal N".
class FakeProcess final : public RecordedProcess {
 public:
  /// Uses `record`, which must outlive this object.
  explicit FakeProcess(CallRecord& record) : RecordedProcess(record), record_(record) {}
  /// Throws Exited{status}, or ends by the signal held.
  [[noreturn]] void exit(int status) override;
  void holdEnd() override { held_ = true; }
  /// Ends by the signal held, if one came.
  void releaseEnd() override;

  /// A request from outside to end the process by `signal`, now: kept while
  /// the end is held, the end at once otherwise (Exited{128 + signal, signal}).
  void requestEnd(int signal);

 private:
  [[noreturn]] void endBySignal();

  CallRecord& record_;
  bool held_ = false;
  int requested_ = 0;
};

}  // namespace meridox::fake
