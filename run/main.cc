#include <cstdio>
#include <string_view>
#include <vector>

#include "run/run_once.h"
#include "start/command_line.h"

namespace {

int answer(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the platform is touched: help must not run a fax.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  switch (meridox::requestOf(args)) {
    case meridox::CommandLineRequest::kHelp:
      return answer(meridox::meridoxUsage());
    case meridox::CommandLineRequest::kVersion:
      return answer(meridox::versionLine("meridox"));
    case meridox::CommandLineRequest::kRun:
      break;
  }
  meridox::runOnce(meridox::hostPlatform());
}
