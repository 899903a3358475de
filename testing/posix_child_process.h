#pragma once

// Test support for running real programs as child processes: what to start,
// how it ended, and a group of children let go at the same moment.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace meridox::test {

/// What to start and how.
struct Launch {
  std::vector<std::string> argv;  ///< argv[0] is the program's path
  std::vector<std::string> env;   ///< the whole environment, "NAME=value"
  std::string workingDirectory;
  /// PtySession only: stdout and stderr to a pipe, stdin stays the terminal.
  bool outputToPipe = false;
};

/// How a child ended.
struct Ending {
  int exitStatus = -1;  ///< 0 to 255 when it exited
  int signal = 0;       ///< the signal that killed it, else 0
};

/// After a child's end, its output is waited for this long at most: a stray
/// grandchild may hold a pipe or the terminal open for ever.
inline constexpr std::chrono::milliseconds kQuietAfterEnd{500};

/// How a child ended, from the status that waitpid gave.
Ending endingOf(int waitStatus);
/// Throws std::runtime_error naming `what` and the current errno.
[[noreturn]] void failWithErrno(const char* what);
/// Sets O_NONBLOCK on `fd`.
void makeNonBlocking(int fd);

/// A Launch as the C strings that exec takes, made before fork: the child
/// may not allocate.
class PreparedLaunch {
 public:
  explicit PreparedLaunch(const Launch& launch);
  PreparedLaunch(const PreparedLaunch&) = delete;
  PreparedLaunch& operator=(const PreparedLaunch&) = delete;

  /// In a forked child only: puts every signal back to its default and
  /// unblocked, changes to the working directory and executes the program.
  /// Exits with 126 when the directory cannot be entered, 127 when exec fails.
  [[noreturn]] void exec() const;

 private:
  Launch launch_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

/// What a child of a ChildGroup left behind.
struct ChildResult {
  std::optional<Ending> ending;  ///< nullopt: still running at the timeout, then killed
  std::string output;            ///< stdout and stderr, in the order written
};

/// Children that wait at one gate until release() lets them all go at once.
/// Each leads a session of its own, reads an empty input (/dev/null) and
/// writes stdout and stderr into one pipe.
class ChildGroup {
 public:
  ChildGroup();
  /// Kills every child still running, with its whole session.
  ~ChildGroup();
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

  /// Starts a child that waits at the gate (or goes on at once after
  /// release()); returns its index in waitForAll()'s result.
  std::size_t start(const Launch& launch);
  /// Opens the gate for every child started.
  void release();
  /// Waits for every child's end, reading what each writes; a child still
  /// running after `timeout` is killed.
  std::vector<ChildResult> waitForAll(std::chrono::milliseconds timeout);

 private:
  struct Child {
    int pid = -1;
    int output = -1;
    ChildResult result;
  };
  bool readOutputs(std::chrono::milliseconds wait);
  bool reapEnded();
  void killRunning();

  int gateRead_ = -1;
  int gateWrite_ = -1;
  std::vector<Child> children_;
};

}  // namespace meridox::test
