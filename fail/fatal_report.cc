#include "fail/fatal_report.h"

#include <string>

#include "platform/run_error.h"

namespace meridox {

void writeFatalReport(RunContext& run, int number) {
  Terminal& terminal = run.platform.terminal;
  terminal.lineEnd();
  terminal.write(std::string(standardMessage(number)) + " in module meridox at " +
                 run.gate.place());
  terminal.lineEnd();
}

void fatalReport(RunContext& run, int number) {
  writeFatalReport(run, number);
  endRun(run, exit_code::kFatal);
}

}  // namespace meridox
