/*
 * Everything is closed before the exit, because a failed close turns the status into
 * exit_code::kFatal.
 */
#include "fail/fatal_report.h"
#include "run/run_context.h"

namespace meridox {

void endRun(RunContext& run, int status) {
  bool clean = run.closeAllAtEnd(
      [&run](const RunError& failure) { writeFatalReport(run, failure.number()); });
  run.exitProcess(clean ? status : exit_code::kFatal);
}

}  // namespace meridox
