#pragma once

// How every program starts: a lone request for its usage or its version is
// answered here, the same way for all of them, before the program reads
// anything.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meridox {

/// The project's one version, as every program's --version, the .deb and the
/// zip carry it.
std::string_view version();

/// What a program's command line asks for.
enum class CommandLineRequest { kRun, kHelp, kVersion };

/// `args` without the program's name. Only "--help", "-h", "/?" or
/// "--version", given exactly and alone, is a request; any other command line
/// is the program's own to read.
CommandLineRequest requestOf(const std::vector<std::string_view>& args);

/// How a program names itself and tells its use.
struct ProgramAnswers {
  std::string_view name;   ///< as --version and the program's messages name it
  std::string_view usage;  ///< --help's answer, a few lines each ended by "\n"
  /// What --version tells in parentheses after the name; nothing when empty.
  std::string_view tag = {};
};

/// "`name` (`tag`) <version>\n", without the parentheses when there is no tag.
std::string versionLine(const ProgramAnswers& program);

/// Writes `text` to `stream` and flushes it: 0, or 1 when it cannot be written.
int writeAnswer(std::string_view text, std::FILE* stream);

/// When `argv` is a lone request, answers it on standard output and returns
/// the exit status (writeAnswer's); nullopt for any other command line.
std::optional<int> answerRequest(const ProgramAnswers& program, int argc, const char* const* argv);

/// meridox's usage, a few lines each ended by "\n".
std::string_view meridoxUsage();

}  // namespace meridox
