#include <cstdlib>

#include "fail/fatal_report.h"
#include "run/run_context.h"

namespace meridox {

void endRun(RunContext& run, int status) {
  bool clean = run.channels.closeAllReporting(
      [&run](const RunError& failure) { writeFatalReport(run, failure.number()); });
  run.platform.process.exit(clean ? status : exit_code::kFatal);
  std::abort();  // exit() does not return; the compiler cannot see through the call
}

}  // namespace meridox
