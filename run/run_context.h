#pragma once

#include <memory>
#include <string>

#include "console/console.h"
#include "platform/platform.h"
#include "run/channels.h"
#include "run/exit_code.h"
#include "run/run_config.h"
#include "run/step_gate.h"

namespace meridox {

/// What every step of a run works with. The steps that are neither file
/// channels nor screen lines pass through here, each behind the step gate.
class RunContext {
 public:
  explicit RunContext(Platform& platform)
      : platform(platform),
        gate(platform.terminal),
        channels(platform.files, gate),
        console(platform.terminal, gate) {}

  void changeDirectory(const std::string& path) {
    gate.enter("changeDirectory");
    platform.files.changeDirectory(path);
  }
  void deleteMatching(const std::string& pattern) {
    gate.enter("delete");
    platform.files.deleteMatching(pattern);
  }
  std::unique_ptr<Lock> lockCurrentDirectory() {
    gate.enter("lockDirectory");
    return platform.files.lockCurrentDirectory();
  }
  void runBatchJob(const std::string& jobName) {
    gate.enter("runBatchJob");
    platform.interpreter.runBatchJob(jobName);
  }
  ClockReading readClock() {
    gate.enter("readClock");
    return platform.clock.now();
  }
  /// Drops the trailing separator of a directory setting (a setting update).
  void trimDirectory(std::string& setting) {
    gate.enter("trimLastChar");
    trimLastChar(setting);
  }

  Platform& platform;
  StepGate gate;
  Channels channels;
  Console console;
  RunConfig config;
};

/// Closes every open channel, then ends the process with `status`; a failure
/// while closing is reported and ends the process with 255 instead.
[[noreturn]] void endRun(RunContext& run, int status);

}  // namespace meridox
