#include "fail/error_trap.h"

#include <new>
#include <string>

#include "fail/fatal_report.h"

namespace meridox {

std::string_view ErrorTrap::trapMessage(int number) {
  switch (number) {
    case err::kOutOfMemory:
      return "Out of Memory ERROR";
    case err::kInternalError:
      return "Internal Program ERROR....Contact authors";
    case err::kFileNotFound:
      return "File Not Found ERROR.....Check configuration file";
    case err::kDiskFull:
      return "Disk Full......Free some disk space";
    default:
      return {};
  }
}

void ErrorTrap::report(int number) {
  std::string_view message = trapMessage(number);
  if (message.empty()) return;
  // A missing file is told on the screen only.
  if (number != err::kFileNotFound) {
    run_.channels.write(kLogChannel, std::string(message) + "\r\n");
  }
  run_.console.writeLine(message);
}

void ErrorTrap::runErrorTrap(int number) {
  active_ = true;
  try {
    report(number);
    // The setting as it stands: trimmed only if a road trimmed it already.
    run_.changeDirectory(run_.config.homeDir);
    // As on the roads: the exit line only once every channel closed cleanly.
    run_.channels.closeAll();
    run_.console.writeLine(" ");
    run_.console.writeLine("EXITING WITH ERRORLEVEL 1");
  } catch (const RunError& failure) {
    fatalReport(run_, failure.number());
  } catch (const std::bad_alloc&) {
    fatalReport(run_, err::kOutOfStringSpace);
  }
  endRun(run_, exit_code::kFailed);
}

}  // namespace meridox
