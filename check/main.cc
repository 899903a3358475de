#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "check/check_setup.h"
#include "check/log/log_command.h"
#include "platform/error_text.h"
#include "platform/platform.h"
#include "start/command_line.h"

namespace {

meridox::ClockReading localNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto since = now.time_since_epoch();
  int hundredths = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000 / 10);
  std::tm local = *std::localtime(&seconds);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
          local.tm_min,         local.tm_sec,     hundredths};
}

}  // namespace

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
  return meridox::check::checkMain(args, cwd, meridox::stdoutIsTerminal(), localNow(), std::cout,
                                   std::cerr);
}
