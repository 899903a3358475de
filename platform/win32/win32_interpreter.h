#pragma once

// The command interpreter on Win32: the one COMSPEC names, as on MS-DOS.

#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_terminal.h"

namespace meridox {

/// The interpreter's program: the value of the environment entry named
/// COMSPEC (in any case, as Windows names it), else \COMMAND.COM on the
/// drive of `currentDirectory` (a full name).
std::string interpreterProgram(const std::string& currentDirectory);
/// The same with this process's current directory.
std::string interpreterProgram();

/// Runs jobs with "<program> /C <job>" on this console and waits for them.
class Win32CommandInterpreter final : public CommandInterpreter {
 public:
  /// Shares the console with the job; `terminal` must outlive this object.
  explicit Win32CommandInterpreter(Win32Terminal& terminal) : terminal_(terminal) {}
  /// Once the job has ended, the terminal goes on where the job's output
  /// ends. See CommandInterpreter for the errors.
  void runBatchJob(const std::string& jobName) override;

 private:
  Win32Terminal& terminal_;
};

}  // namespace meridox
