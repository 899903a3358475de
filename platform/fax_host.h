#pragma once

// What the programs that stand between meridox and a Linux fax server ask of
// the host: the receive hook and the BGFAX command. A failure throws
// std::system_error whose text names the file or program at fault.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace meridox {

/// How a program started by FaxHost::runProgram ended.
struct ProgramEnd {
  bool started = false;  ///< false: it could not be started (see `output`)
  int exitStatus = -1;   ///< its exit status, when it exited
  int signal = 0;        ///< the signal that ended it, or 0
  /// The end of what it wrote to its standard output and error, at most
  /// the `keepBytes` asked for; the reason when it could not be started.
  std::string output;
};

/// How to start a program for FaxHost::runProgram.
struct ProgramStart {
  std::vector<std::string> argv;  ///< argv[0] is searched on PATH when it holds no '/'
  std::string directory;          ///< where it starts; "" for the current one
  /// Without a terminal: its own session, standard input from /dev/null.
  bool detached = false;
  /// Its output is passed on to ours as well as kept.
  bool passOutputOn = false;
  std::size_t keepBytes = 4096;
};

/// The host's files, programs and system log, for the fax server's side.
class FaxHost {
 public:
  virtual ~FaxHost() = default;

  enum class Kind { kMissing, kFile, kDirectory, kOther };
  /// What stands at `path`, following symbolic links.
  virtual Kind kindOf(const std::string& path) = 0;
  /// The whole file.
  virtual std::string readFile(const std::string& path) = 0;
  /// Creates `path` holding `bytes`, written whole under a temporary name
  /// beside it and then linked into place; false, and nothing changed, when
  /// the name is taken. Never replaces a file.
  virtual bool publishNew(const std::string& path, std::string_view bytes) = 0;
  /// Gives the file `from` the new name `to` as well: a hard link where the
  /// file system allows it, else a copy. false when `to` is taken.
  virtual bool linkOrCopy(const std::string& from, const std::string& to) = 0;
  /// Renames `from` to `to`; false when `to` is taken (nothing replaced).
  virtual bool moveNew(const std::string& from, const std::string& to) = 0;
  /// Makes the directory `path` unless it exists.
  virtual void makeDirectory(const std::string& path) = 0;
  /// Removes the file `path`; false when there was none.
  virtual bool removeFile(const std::string& path) = 0;
  /// A new private directory for scratch files, and its removal with all in it.
  virtual std::string makeScratchDirectory() = 0;
  virtual void removeScratchDirectory(const std::string& path) = 0;
  /// Waits for, then takes, the exclusive lock on the file `path`, made when
  /// missing. It goes with the process however that ends: no signal leaves
  /// it behind.
  virtual std::unique_ptr<Lock> lockFile(const std::string& path) = 0;

  /// Where a program called `name` would be started from: PATH is searched
  /// as the system searches it. "" when it is not there.
  virtual std::string findProgram(const std::string& name) = 0;
  /// Runs a program and waits for its end. While it runs, a termination
  /// signal (SIGTERM, SIGHUP, SIGINT) sent to us is passed on to it.
  virtual ProgramEnd runProgram(const ProgramStart& start) = 0;
  /// The full name of the directory this program was started from.
  virtual std::string programDirectory() = 0;
  /// The full name of the current directory.
  virtual std::string currentDirectory() = 0;
  /// Whether the environment has the variable `name`.
  virtual bool hasEnvironment(const std::string& name) = 0;
  /// Seconds since 1970-01-01 00:00 UTC.
  virtual long long secondsNow() = 0;

  /// Writes `line` to the system log (as `ident`, under the daemon facility,
  /// at error priority when `error`) and to standard error.
  virtual void log(std::string_view ident, std::string_view line, bool error) = 0;
};

/// The host system's FaxHost (POSIX hosts only).
FaxHost& hostFaxHost();

}  // namespace meridox
