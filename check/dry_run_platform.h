#pragma once

// A platform on which meridox can run without changing anything: reads go
// to the host, as a run's reads do; whatever would change something (a file
// created, written or deleted, a change of directory, a lock, the job, the
// screen, the clock, the pause) lands in memory and in a record of changes.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_probe.h"
#include "platform/memory/recorded_console.h"
#include "platform/platform.h"

namespace meridox::check {

/// One change a run would make, in the order it comes.
struct Change {
  enum class Kind { kCreate, kOpenForAppend, kWrite, kDelete, kChangeDirectory, kLock, kJob };
  Kind kind;
  std::string path;          ///< the full name on the host
  std::string bytes;         ///< what is written; for a job, the job file as it stands
  std::uint64_t offset = 0;  ///< where a write begins
  bool existed = false;      ///< a created file replaces one that is there
};

/// A platform call that a run would see fail.
struct Failure {
  std::string doing;  ///< "deleting", "entering"...
  std::string path;   ///< the full name on the host; empty when none is named
  int number = 0;
  std::size_t changesBefore = 0;  ///< how many changes came before it
  std::string why;                ///< in plain words, where the host told why
};

/// A file the run opened for reading, or tried to, in the order it came.
struct Reading {
  std::string path;     ///< the full name on the host
  bool opened = false;  ///< else a failure or a NotRead tells why not
  /// What it gave, where that is not the host's file: made up, or as the run
  /// had written it; null for the host's file.
  std::shared_ptr<const std::string> bytes = nullptr;
};

/// Thrown where a run would read something that the check leaves unread: a
/// device or a FIFO may never end, or may change by being read.
struct NotRead {
  std::string path;
  std::string what;  ///< "a character device", "a FIFO"...
};

/// How a dry run ended.
struct DryRunEnd {
  std::optional<int> exitStatus;  ///< none when the run stopped at a NotRead
  std::optional<NotRead> notRead;
};

class DryRunPlatform {
 public:
  /// Starts in `startDir` (a full name) at the moment `now`.
  DryRunPlatform(FileSystem& hostFiles, const HostProbe& probe, std::string startDir,
                 ClockReading now);
  ~DryRunPlatform();
  DryRunPlatform(const DryRunPlatform&) = delete;
  DryRunPlatform& operator=(const DryRunPlatform&) = delete;

  Platform& platform() { return platform_; }

  /// Sends every read, look and deletion of the full name `name` (as
  /// HostProbe::resolve gives it) to the host file `hostPath`.
  void redirect(const std::string& name, const std::string& hostPath);
  /// The same, but reads of `name` give `bytes` (a made-up status file);
  /// looks and deletions still go to `hostPath`, and where nothing is there
  /// yet the run finds the file BGFAX is taken to have written, by this user.
  void supply(const std::string& name, const std::string& hostPath, std::string bytes);

  /// Runs meridox once on this platform.
  DryRunEnd run();

  const std::vector<Change>& changes() const { return changes_; }
  const std::vector<Failure>& failures() const { return failures_; }
  /// The files the run opened for reading (or tried to), in order.
  const std::vector<Reading>& readings() const { return readings_; }
  /// What the run read from `reading`, one of readings(), from its first byte;
  /// RunError where the host's file cannot be opened again.
  std::unique_ptr<InputFile> readAgain(const Reading& reading) const;
  /// Files written whose writes no look can foretell, each with why.
  const std::vector<std::pair<std::string, std::string>>& unforeseeable() const {
    return unforeseeable_;
  }
  const std::string& cwd() const { return cwd_; }

  /// What the run leaves changed in one file.
  struct Effect {
    bool deleted = false;
    bool created = false;           ///< nothing of the host's file is left below
    std::uint64_t writtenFrom = 0;  ///< where `bytes` begin
    std::string bytes;
  };
  /// Every file the run would change, by full host name.
  std::map<std::string, Effect> effects() const;
  /// The screen and the pauses as the run left them.
  const RecordedTerminal& console() const { return terminal_; }

 private:
  class Files;
  class Interpreter;
  class Output;
  class Appended;
  class Input;
  struct Entry {
    bool deleted = false;
    bool onHost = false;   ///< the host's bytes lie beneath the writes
    std::string hostPath;  ///< where the host's bytes are
    std::uint64_t hostSize = 0;
    std::string bytes;  ///< written bytes from `writtenFrom` on
    std::uint64_t writtenFrom = 0;
    int open = 0;
  };

  std::string hostNameOf(const std::string& key) const;
  [[noreturn]] void fail(const char* doing, const std::string& path, int number,
                         std::string why = {});
  Entry* entryAt(const std::string& key);

  FileSystem& hostFiles_;
  const HostProbe& probe_;
  std::string cwd_;
  // Nobody reads the console's calls back: what the run shows is its text.
  RecordedTerminal terminal_;
  RecordedClock clock_;
  RecordedProcess process_;
  std::map<std::string, std::string> redirects_;
  std::map<std::string, std::string> supplied_;  ///< bytes read in place of a redirected file's
  std::map<std::string, Entry> overlay_;
  std::map<std::string, int> hostOpen_;
  std::vector<Change> changes_;
  std::vector<Failure> failures_;
  std::vector<Reading> readings_;
  std::vector<std::pair<std::string, std::string>> unforeseeable_;
  std::unique_ptr<Files> files_;
  std::unique_ptr<Interpreter> interpreter_;
  Platform platform_;
};

}  // namespace meridox::check
