#pragma once

// The one way the POSIX layers start a program.

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace meridox {

/// How a program is started.
struct ProgramLaunch {
  std::vector<std::string> argv;
  /// argv[0] without a '/' is looked up on PATH by the C library's rules.
  bool searchPath = false;
  /// A file of no format the kernel knows is run by /bin/sh, as execvp runs
  /// it; without this its start fails with ENOEXEC, as posix_spawnp's does.
  bool shellRunsUnknownFormats = false;
  /// Descriptors put in place in the program, in this order: {from, to}.
  std::vector<std::pair<int, int>> moves;
  /// Its standard input from /dev/null.
  bool inputFromNull = false;
  /// A descriptor of ours it holds at the same number; -1 for none. Nothing
  /// else of ours but its standard streams and the moves' targets stays open
  /// in it, whatever we were left open.
  int kept = -1;
  enum class Group {
    kOurs,        ///< in our process group
    kOwnGroup,    ///< a process group of its own (signals for the group reach it alone)
    kOwnSession,  ///< a session of its own, without a terminal
  };
  Group group = Group::kOurs;
  /// Where it starts; "" for our current directory.
  std::string directory;
  /// Its signal mask.
  sigset_t mask{};
  /// Signals it gets at their default action (an ignored one would stay
  /// ignored across exec).
  std::vector<int> defaultSignals;
};

/// What came of a start.
struct LaunchResult {
  pid_t pid = -1;  ///< the program, once its exec has succeeded
  int error = 0;   ///< otherwise why not
  /// Whether it was the exec that failed (the child then reaped), not the
  /// making of a process.
  bool execFailed = false;
};

/// Starts `launch` and waits for its exec. Every signal is blocked across
/// the fork, so that no handler of ours runs in the child and none that
/// comes meanwhile is lost: it is handled here once the mask comes back.
/// Only async-signal-safe calls run between fork and exec.
LaunchResult startProgram(const ProgramLaunch& launch);

}  // namespace meridox
