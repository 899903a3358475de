#pragma once

// A platform double for the logic's tests: files and directories in memory,
// a settable clock, a recorded 80 by 25 screen, a scripted keyboard, and the
// power to make the Nth call of any operation fail with a chosen error.

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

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
  kClose,
  kDeleteMatching,
  kChangeDirectory,
  kLockDirectory,
  kRunBatchJob,
};

/// Thrown by Process::exit so that a test sees how the run ended.
struct Exited {
  int status;
};

/// One screen cell.
struct Cell {
  char ch = ' ';
  int colour = 7;
};

/// One platform call, as the double saw it.
struct Event {
  std::string what;  ///< e.g. "openForReading MERIDOX.CFG", "runBatchJob SEND.BAT"
  std::string cwd;   ///< the current directory at that moment
  std::size_t openFiles = 0;
  std::size_t heldFiles = 0;  ///< append files held at that moment
};

/// A batch job as the interpreter was asked to run it.
struct JobRun {
  std::string cwd;
  std::string jobName;
  std::string content;  ///< the job file's bytes at that moment
};

class FakePlatform {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;
  ~FakePlatform();

  Platform& platform() { return platform_; }

  // --- files and directories; paths are POSIX-like, "/" is the root ---
  void addDirectory(const std::string& path);
  void addFile(const std::string& path, std::string bytes, bool readOnly = false);
  bool hasFile(const std::string& path) const;
  /// The bytes of a file; empty when it does not exist.
  std::string fileBytes(const std::string& path) const;
  void setReadOnly(const std::string& path, bool readOnly);
  /// Removes a file behind the program's back, as another process might.
  void deleteForTest(const std::string& path) { files_.erase(normalize(path)); }
  const std::string& cwd() const { return cwd_; }
  void setCwd(const std::string& path) { cwd_ = normalize(path); }
  /// How many bytes one read() hands out at most (small values test buffering).
  void setReadChunk(std::size_t bytes) { readChunk_ = bytes; }
  std::size_t openFileCount() const;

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
  void setClock(std::vector<ClockReading> readings);

  // --- batch jobs ---
  const std::vector<JobRun>& jobs() const { return jobs_; }
  /// Called while the job "runs", e.g. to remove the status file as BGFAX might.
  void onJob(std::function<void(FakePlatform&)> action) { onJob_ = std::move(action); }

  // --- screen and keyboard ---
  /// Row `row` (1-based) as text, trailing blanks removed.
  std::string row(int row) const;
  const Cell& cell(int row, int column) const { return screen_[row - 1][column - 1]; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  int colour() const { return colour_; }
  /// Everything written to the console, line ends as "\n", clears as "\f".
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
  /// A break arrives while the next batch job runs.
  void breakDuringJob() { breakInJob_ = true; }
  /// Another process holds every append file from now on, or no longer: a
  /// hold then waits, and ends with BreakRequested when a break is pending,
  /// else with 70 as a host that gives up.
  void holdBusy(bool busy) { holdBusy_ = busy; }
  /// How many append files are held now.
  std::size_t heldFileCount() const { return held_; }
  int breakChecks() const { return breakChecks_; }
  /// For each break check so far, in order, how many events had been
  /// recorded when it was made.
  const std::vector<std::size_t>& eventsAtChecks() const { return eventsAtChecks_; }
  int typeAheadDiscards() const { return discards_; }

  // --- the record of every call ---
  const std::vector<Event>& events() const { return events_; }
  /// The `what` of every event, in order.
  std::vector<std::string> trace() const;

  /// Makes `path` absolute and removes ".", ".." and repeated separators.
  std::string normalize(const std::string& path) const;

 private:
  class Files;
  class Output;
  class Append;
  class Input;
  class FakeClock;
  class Interpreter;
  class Screen;
  class Exit;
  struct FileEntry {
    std::string bytes;
    bool readOnly = false;
    int openCount = 0;
  };
  struct Fault {
    int nth;
    int number;
    bool fromThenOn;
  };

  void record(std::string what);
  /// Counts a call of `op` and throws when a fault was planned for it.
  void enter(Op op);
  bool isDirectory(const std::string& absolute) const;
  static std::string parentOf(const std::string& absolute);
  void putChar(char ch);
  void newLine();

  std::map<std::string, FileEntry> files_;
  std::set<std::string> directories_;
  std::string cwd_ = "/";
  std::size_t readChunk_ = 1 << 16;
  std::map<Op, int> calls_;
  std::multimap<Op, Fault> faults_;
  std::deque<ClockReading> clock_;
  std::vector<JobRun> jobs_;
  std::function<void(FakePlatform&)> onJob_;
  Cell screen_[kRows][kColumns];
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int colour_ = 7;
  std::string console_;
  std::vector<int> pauses_;
  int breakChecks_ = 0;
  std::vector<std::size_t> eventsAtChecks_;
  int breakAt_ = -1;
  std::size_t breakAtEvent_ = static_cast<std::size_t>(-1);
  bool breakInPause_ = false;
  bool breakInJob_ = false;
  bool holdBusy_ = false;
  std::size_t held_ = 0;
  bool breakArrived_ = false;
  int discards_ = 0;
  std::vector<Event> events_;

  std::unique_ptr<Files> filesImpl_;
  std::unique_ptr<FakeClock> clockImpl_;
  std::unique_ptr<Interpreter> interpreterImpl_;
  std::unique_ptr<Screen> screenImpl_;
  std::unique_ptr<Exit> exitImpl_;
  Platform platform_;
};

}  // namespace meridox::fake
