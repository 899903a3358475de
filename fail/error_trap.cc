#include "fail/error_trap.h"

#include <new>
#include <string>

#include "ground/end_run.h"
#include "platform/run_error.h"

namespace meridox {

void ErrorTrap::report(int number) {
  const ErrorTableRow row = errorTableRow(number);
  if (row.trapWrites == TrapWrites::kNothing) return;
  if (row.trapWrites == TrapWrites::kLogThenScreen) {
    run_.channels().write(kLogChannel, std::string(row.trapMessage) + "\r\n");
  }
  run_.console().writeLine(row.trapMessage);
}

void ErrorTrap::runErrorTrap(int number) {
  active_ = true;
  try {
    report(number);
    // The setting as it stands: trimmed only if a road trimmed it already.
    run_.changeDirectory(run_.config().homeDir);
    // As on the roads: the exit line only once every channel closed cleanly.
    run_.channels().closeAll();
    run_.console().writeLine(" ");
    run_.console().writeExitLine("EXITING WITH ERRORLEVEL 1");
  } catch (const RunError& failure) {
    fatalReport(run_, failure.number());
  } catch (const std::bad_alloc&) {
    fatalReport(run_, err::kOutOfStringSpace);
  }
  endRun(run_, exit_code::kFailed);
}

}  // namespace meridox
