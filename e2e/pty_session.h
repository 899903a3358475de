#pragma once

// One child process run under a fresh pseudo-terminal of 25 rows by 80
// columns, as if started from a real terminal window.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/virtual_screen.h"

namespace meridox::e2e {

/// What to start and how.
struct Launch {
  std::vector<std::string> argv;  ///< argv[0] is the program's path
  std::vector<std::string> env;   ///< the whole environment, "NAME=value"
  std::string workingDirectory;
  bool outputToPipe = false;  ///< stdout and stderr to a pipe, stdin stays the terminal
};

/// How a child ended.
struct Ending {
  int exitStatus = -1;  ///< 0 to 255 when it exited
  int signal = 0;       ///< the signal that killed it, else 0
};

class PtySession {
 public:
  /// Opens the terminal pair; what the child writes goes into `screen`.
  explicit PtySession(VirtualScreen& screen);
  /// Kills a child still running (its whole session) and closes the terminal.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// Starts the child as the leader of a new session whose controlling
  /// terminal is the pseudo-terminal.
  void start(const Launch& launch);
  /// Types `keys` on the terminal's keyboard.
  void type(std::string_view keys);
  /// Keeps the screen up to date until `done()` holds; false when `timeout`
  /// passes first or the child ends first.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  /// Keeps the screen up to date for `duration`.
  void pumpFor(std::chrono::milliseconds duration);
  /// Waits for the child's end and reads everything it wrote; nullopt when
  /// `timeout` passes first (the child is then killed).
  std::optional<Ending> waitForEnd(std::chrono::milliseconds timeout);
  /// Everything written to the pipe when the output went there.
  const std::string& pipedOutput() const { return piped_; }

 private:
  /// Reads whatever arrives within `wait`; false once both outputs are closed.
  bool pumpOnce(std::chrono::milliseconds wait);
  void reapIfEnded();
  void killChild();
  void releaseSlave();

  VirtualScreen& screen_;
  int master_ = -1;
  int pipe_ = -1;
  std::string slaveName_;
  int slaveHeld_ = -1;
  bool masterOpen_ = true;
  pid_t child_ = -1;
  std::optional<Ending> ending_;
  std::string piped_;
};

}  // namespace meridox::e2e
