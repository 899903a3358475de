/*
 * Sorts out whether a command line is only a question about the program and, if so, answers it.
 * answerRequest drives the rest: requestOf classifies the words, meridoxUsage-style text or
 * versionLine supplies the bytes, and writeAnswer puts them out and yields the exit status. An
 * empty optional tells the caller to carry on with its own work.
 */
#include "start/command_line.h"

#ifndef MERIDOX_VERSION
#error "MERIDOX_VERSION must carry the project's version"
#endif

namespace meridox {

std::string_view version() { return MERIDOX_VERSION; }

CommandLineRequest requestOf(const std::vector<std::string_view>& args) {
  // An empty list leaves here too, so front() below has an element.
  if (args.size() != 1) return CommandLineRequest::kRun;
  const std::string_view arg = args.front();
  if (arg == "--help" || arg == "-h" || arg == "/?") return CommandLineRequest::kHelp;
  if (arg == "--version") return CommandLineRequest::kVersion;
  return CommandLineRequest::kRun;
}

std::string versionLine(const ProgramAnswers& program) {
  std::string line(program.name);
  if (!program.tag.empty()) line.append(" (").append(program.tag).append(")");
  return line.append(" ").append(version()).append("\n");
}

int writeAnswer(std::string_view text, std::FILE* stream) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // fwrite's count goes unused because a short write sets the stream's error flag, which ferror
  // still reports when the flush itself succeeds.
  return std::fflush(stream) == 0 && !std::ferror(stream) ? 0 : 1;
}

std::optional<int> answerRequest(const ProgramAnswers& program, int argc, const char* const* argv) {
  // Skips argv[0], so argc must be at least 1.
  switch (requestOf(std::vector<std::string_view>(argv + 1, argv + argc))) {
    case CommandLineRequest::kHelp:
      return writeAnswer(program.usage, stdout);
    case CommandLineRequest::kVersion:
      return writeAnswer(versionLine(program), stdout);
    case CommandLineRequest::kRun:
      break;
  }
  return std::nullopt;
}

std::string_view meridoxUsage() {
  return "Usage: meridox\n"
         "Run it from the receive script after each fax, in the directory that holds\n"
         "MERIDOX.CFG. It holds the fax (exit status 2) or has BGFAX forward it (3);\n"
         "1 is a run-time error, 0 a stop with Ctrl+C, 255 a failed error report.\n"
         "Arguments are ignored, except --help, -h, /? or --version given alone.\n"
         "meridox-check shows how a run would read the setup. See meridox(1).\n";
}

}  // namespace meridox
