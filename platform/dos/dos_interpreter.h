#pragma once

// The command interpreter started through DOS's EXEC.

#include <string>

#include "platform/platform.h"

namespace meridox::dos {

/// The program that runs batch jobs: COMSPEC from the program's environment
/// block (its name in capitals, as DOS keeps it), else "\COMMAND.COM" in the
/// root of the current drive.
std::string interpreterProgram();

/// Runs jobs with "/C JOB" as the interpreter's command tail; the child gets
/// a copy of the environment and the current drive and directory. The
/// program's memory block shrinks to its live heap for the child and grows
/// back afterwards.
class DosCommandInterpreter final : public CommandInterpreter {
 public:
  void runBatchJob(const std::string& jobName) override;
};

}  // namespace meridox::dos
