#pragma once

// Test support: one child process run under a fresh pseudo-terminal, as if
// started from a real terminal window.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "testing/posix_child_process.h"

namespace meridox::test {

class PtySession {
 public:
  /// Opens a terminal pair of `rows` by `columns`; what the child writes to
  /// the terminal goes to `output`.
  PtySession(int rows, int columns, std::function<void(std::string_view)> output);
  /// Kills a child still running (its whole session) and closes the terminal.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// Starts the child as the leader of a new session whose controlling
  /// terminal is the pseudo-terminal.
  void start(const Launch& launch);
  /// Types `keys` on the terminal's keyboard.
  void type(std::string_view keys);
  /// Reads the child's output until `done()` holds; false when `timeout`
  /// passes first or the child ends first.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  /// Reads the child's output for `duration`.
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

  std::function<void(std::string_view)> output_;
  int master_ = -1;
  int pipe_ = -1;
  std::string slaveName_;
  int slaveHeld_ = -1;
  bool masterOpen_ = true;
  int child_ = -1;
  std::optional<Ending> ending_;
  std::string piped_;
};

}  // namespace meridox::test
