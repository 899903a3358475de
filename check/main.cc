#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "check/check_setup.h"
#include "check/log/log_command.h"
#include "platform/error_text.h"
#include "platform/platform.h"
#include "start/command_line.h"

int main(int argc, char** argv) {
  // A lone --help, -h, /? or --version is answered before anything is looked at.
  if (std::optional<int> answered =
          meridox::answerRequest({"meridox-check", meridox::check::usage()}, argc, argv)) {
    return *answered;
  }
  std::error_code error;
  std::string cwd = std::filesystem::current_path(error).string();
  if (error) {
    std::cerr << "meridox-check: the current directory cannot be found: "
              << meridox::errorText(error) << "\n";
    return 2;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  if (meridox::check::asksForLog(args))
    return meridox::check::logCommand(args, std::cout, std::cerr);
  // The time a run's record would carry, read as a run reads it.
  const meridox::ClockReading now = meridox::makeHostClock()->now();
  return meridox::check::checkMain(args, cwd, meridox::stdoutIsTerminal(), now, std::cout,
                                   std::cerr);
}
