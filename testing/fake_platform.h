#pragma once

// A platform double for the logic's tests: files and directories in memory,
// a settable clock, a recorded 80 by 25 screen, a scripted keyboard, and the
// power to make the Nth call of any operation fail with a chosen error.
// The files and the interpreter have their classes here (fake_<role>.h); the
// screen, the clock and the exit are the recorded console that ships in
// platform/. This one puts the roles together and keeps what they share: the
// record of calls and the planned faults.

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/recorded_console.h"
#include "testing/fake_files.h"
#include "testing/fake_interpreter.h"

namespace meridox::fake {

/// The operations a test can make fail.
enum class Op {
  kCheckName,
  kOpenForReading,
  kRead,
  kOpenForAppend,
  kHold,  ///< taking an append file's hold for one record
  kCreateForWriting,
  kWriteAt,
  kAppend,
  kClose,
  kDeleteMatching,
  kChangeDirectory,
  kLockDirectory,
  kMarkDirectory,
  kRunBatchJob,
};

/// One platform call, as the double saw it.
struct Event {
  std::string what;  ///< e.g. "openForReading MERIDOX.CFG", "runBatchJob SEND.BAT"
  std::string cwd;   ///< the current directory at that moment
  std::size_t openFiles = 0;
  std::size_t heldFiles = 0;  ///< append files held at that moment
};

class FakePlatform final : public CallRecord {
 public:
  static constexpr int kRows = RecordedTerminal::kRows;
  static constexpr int kColumns = RecordedTerminal::kColumns;

  FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;
  ~FakePlatform() override;

  Platform& platform() { return platform_; }

  /// The terminal, for the interpreter's break during a job.
  RecordedTerminal& terminal() { return terminal_; }

  // --- files and directories; paths are POSIX-like, "/" is the root ---
  void addDirectory(const std::string& path) { files_.addDirectory(path); }
  void addFile(const std::string& path, std::string bytes, bool readOnly = false) {
    files_.addFile(path, std::move(bytes), readOnly);
  }
  bool hasFile(const std::string& path) const { return files_.hasFile(path); }
  bool hasDirectory(const std::string& path) const { return files_.hasDirectory(path); }
  /// The bytes of a file; empty when it does not exist.
  std::string fileBytes(const std::string& path) const { return files_.fileBytes(path); }
  void setReadOnly(const std::string& path, bool readOnly) { files_.setReadOnly(path, readOnly); }
  /// Removes a file behind the program's back, as another process might.
  void deleteForTest(const std::string& path) { files_.deleteForTest(path); }
  const std::string& cwd() const { return files_.cwd(); }
  void setCwd(const std::string& path) { files_.setCwd(path); }
  /// How many bytes one read() hands out at most (small values test buffering).
  void setReadChunk(std::size_t bytes) { files_.setReadChunk(bytes); }
  std::size_t openFileCount() const { return files_.openFileCount(); }

  // --- faults ---
  /// Makes the `nth` call (1-based) of `op` fail with `number`; with
  /// `fromThenOn` every later call fails too.
  void fail(Op op, int nth, int number, bool fromThenOn = false);
  /// Makes the `nth` call (1-based) of `op` run out of memory (std::bad_alloc).
  void exhaustMemory(Op op, int nth) { faults_.insert({op, Fault{nth, 0, false}}); }
  /// How often `op` has been called.
  int calls(Op op) const;

  // --- clock ---
  /// Readings handed out in turn; the last one repeats.
  void setClock(std::vector<ClockReading> readings) { clock_.set(std::move(readings)); }

  // --- batch jobs ---
  const std::vector<JobRun>& jobs() const { return interpreter_.jobs(); }
  /// Called while the job "runs", e.g. to remove the status file as BGFAX might.
  void onJob(std::function<void(FakePlatform&)> action) { interpreter_.onJob(std::move(action)); }

  // --- screen and keyboard ---
  /// Row `row` (1-based) as text, trailing blanks removed.
  std::string row(int row) const { return terminal_.row(row); }
  const Cell& cell(int row, int column) const { return terminal_.cell(row, column); }
  int cursorRow() const { return terminal_.cursorRow(); }
  int cursorColumn() const { return terminal_.cursorColumn(); }
  int colour() const { return terminal_.colour(); }
  /// Everything written to the console, line ends as "\n", clears as "\f".
  const std::string& consoleText() const { return terminal_.consoleText(); }
  /// The lengths, in ticks, of the pauses asked for.
  const std::vector<int>& pauses() const { return terminal_.pauses(); }
  /// A break becomes pending at the `nth` check (1-based) from now.
  void breakAtCheck(int nth) { terminal_.breakAtCheck(nth); }
  /// A break becomes pending at the first check made once `count` events
  /// have been recorded, that is just before the step of event `count`.
  void breakAtEvent(std::size_t count) { terminal_.breakAtEvent(count); }
  /// A break arrives during the next pause.
  void breakDuringPause() { terminal_.breakDuringPause(); }
  /// A break arrives while the next batch job runs.
  void breakDuringJob() { interpreter_.breakDuringJob(); }
  /// Another process holds every append file from now on, or no longer: a
  /// hold then waits, and ends with BreakRequested when a break is pending
  /// and may end it, else with 70 as a host that gives up.
  void holdBusy(bool busy) { files_.holdBusy(busy); }
  /// How many append files are held now.
  std::size_t heldFileCount() const { return files_.heldFileCount(); }
  int breakChecks() const { return terminal_.breakChecks(); }
  /// For each break check so far, in order, how many events had been
  /// recorded when it was made.
  const std::vector<std::size_t>& eventsAtChecks() const { return terminal_.eventsAtChecks(); }
  int typeAheadDiscards() const { return terminal_.typeAheadDiscards(); }

  // --- the record of every call ---
  const std::vector<Event>& events() const { return events_; }
  /// The `what` of every event, in order.
  std::vector<std::string> trace() const;

  /// Makes `path` absolute and removes ".", ".." and repeated separators.
  std::string normalize(const std::string& path) const { return files_.normalize(path); }

  /// For the roles: records one call as it comes, with the files' state.
  void record(std::string what) override;
  std::size_t recorded() const override { return events_.size(); }
  /// For the roles: counts a call of `op` and throws when a fault was
  /// planned for it.
  void enter(Op op);

 private:
  struct Fault {
    int nth;
    int number;
    bool fromThenOn;
  };

  std::map<Op, int> calls_;
  std::multimap<Op, Fault> faults_;
  std::vector<Event> events_;

  // One member per role, made in the order the hosts make theirs; a test
  // makes its own double where a host has one static object.
  RecordedTerminal terminal_{*this};
  FakeFileSystem files_{*this};
  RecordedClock clock_{*this};
  FakeCommandInterpreter interpreter_{*this};
  RecordedProcess process_{*this};
  Platform platform_{files_, clock_, interpreter_, terminal_, process_};
};

}  // namespace meridox::fake
