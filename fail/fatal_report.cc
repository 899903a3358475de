/*
 * Turns an error number into one line naming the message and the place, then ends the run as
 * fatal.
 */
#include "fail/fatal_report.h"

#include <string>

#include "platform/run_error.h"

namespace meridox {

void writeFatalReport(RunContext& run, int number) {
  run.writeFatalLine(std::string(standardMessage(number)) + " in module meridox at " + run.place());
}

void fatalReport(RunContext& run, int number) {
  writeFatalReport(run, number);
  endRun(run, exit_code::kFatal);
}

}  // namespace meridox
