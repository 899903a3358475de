#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_terminal.h"

namespace meridox {

/// Runs a batch job through the program named by COMSPEC ("/C" job), which
/// opens it by its name, or, without it, through /bin/sh with the job's CR
/// bytes removed, read from the file `files` wrote under that name.
class PosixCommandInterpreter final : public CommandInterpreter {
 public:
  /// Hands `terminal` to the job while it runs, and takes the job from
  /// `files`; both must outlive this object.
  PosixCommandInterpreter(PosixTerminal& terminal, PosixFileSystem& files)
      : terminal_(terminal), files_(files) {}
  /// Runs `jobName` with the terminal handed over and SIGQUIT ignored here
  /// while the job runs; a SIGINT meanwhile is left pending for the step
  /// after the job, SIGTERM and SIGHUP are held from the job's start
  /// (holdEndingSignals). See CommandInterpreter for the errors.
  void runBatchJob(const std::string& jobName) override;

 private:
  PosixTerminal& terminal_;
  PosixFileSystem& files_;
};

}  // namespace meridox
