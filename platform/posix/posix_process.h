#pragma once

// The process on a POSIX host.

#include "platform/platform.h"
#include "platform/posix/posix_terminal.h"

namespace meridox {

/// Process over _exit(2), handing the terminal back first; the requests
/// from outside to end it are SIGTERM, SIGHUP and SIGQUIT.
class PosixProcess final : public Process {
 public:
  /// Uses `terminal`, which must outlive this object.
  explicit PosixProcess(PosixTerminal& terminal) : terminal_(terminal) {}
  /// Restores the terminal and flushes standard output before ending.
  [[noreturn]] void exit(int status) override;
  void holdEnd() override;
  void releaseEnd() override;

 private:
  PosixTerminal& terminal_;
};

}  // namespace meridox
