#include "ground/end_run.h"

#include <string>

#include "platform/run_error.h"

namespace meridox {

void endRun(RunContext& run, int status) {
  bool clean = run.closeAllAtEnd(
      [&run](const RunError& failure) { writeFatalReport(run, failure.number()); });
  run.exitProcess(clean ? status : exit_code::kFatal);
}

void writeFatalReport(RunContext& run, int number) {
  run.writeFatalLine(std::string(standardMessage(number)) + " in module meridox at " + run.place());
}

void fatalReport(RunContext& run, int number) {
  writeFatalReport(run, number);
  endRun(run, exit_code::kFatal);
}

}  // namespace meridox
