#include "start/command_line.h"

#ifndef MERIDOX_VERSION
#error "MERIDOX_VERSION must carry the project's version"
#endif

namespace meridox {

CommandLineRequest requestOf(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return CommandLineRequest::kRun;
  const std::string_view arg = args.front();
  if (arg == "--help" || arg == "-h" || arg == "/?") return CommandLineRequest::kHelp;
  if (arg == "--version") return CommandLineRequest::kVersion;
  return CommandLineRequest::kRun;
}

std::string_view meridoxUsage() {
  return "Usage: meridox\n"
         "Run it from the receive script after each fax, in the directory that holds\n"
         "MERIDOX.CFG. It holds the fax (exit status 2) or has BGFAX forward it (3);\n"
         "1 is a run-time error, 0 a stop with Ctrl+C, 255 a failed error report.\n"
         "Arguments are ignored, except --help, -h, /? or --version given alone.\n"
         "meridox-check shows how a run would read the setup. See meridox(1).\n";
}

std::string versionLine(std::string_view program) {
  return std::string(program) + " " MERIDOX_VERSION "\n";
}

}  // namespace meridox
