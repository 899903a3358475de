#pragma once

// The command interpreter on Win32: the one COMSPEC names, as on MS-DOS.

#include <string>

#include "platform/platform.h"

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
  /// See CommandInterpreter for the errors.
  void runBatchJob(const std::string& jobName) override;
};

}  // namespace meridox
