#pragma once

// The process on a Win32 host.

#include "platform/platform.h"
#include "platform/win32/win32_terminal.h"

namespace meridox {

/// Process over ExitProcess, handing the console back first; the requests
/// from outside to end it are the console's close, a log-off and a shut-down.
class Win32Process final : public Process {
 public:
  /// Uses `terminal`, which must outlive this object.
  explicit Win32Process(Win32Terminal& terminal) : terminal_(terminal) {}
  /// Restores the console's input mode before ending.
  [[noreturn]] void exit(int status) override;
  void holdEnd() override;
  void releaseEnd() override;

 private:
  Win32Terminal& terminal_;
};

}  // namespace meridox
