#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/posix_terminal.h"

namespace meridox {

/// Runs a batch job through the program named by COMSPEC ("/C" job), or,
/// without it, through /bin/sh with the job's CR bytes removed.
class PosixCommandInterpreter final : public CommandInterpreter {
 public:
  /// Hands `terminal` to the job while it runs; it must outlive this object.
  explicit PosixCommandInterpreter(PosixTerminal& terminal) : terminal_(terminal) {}
  /// Runs `jobName` with the terminal handed over and SIGQUIT ignored here
  /// while the job runs; a SIGINT meanwhile is left pending for the step
  /// after the job. See CommandInterpreter for the errors.
  void runBatchJob(const std::string& jobName) override;

 private:
  PosixTerminal& terminal_;
};

}  // namespace meridox
