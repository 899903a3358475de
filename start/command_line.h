#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace meridox {

/// What a program's command line asks for.
enum class CommandLineRequest { kRun, kHelp, kVersion };

/// `args` without the program's name. Only "--help", "-h", "/?" or
/// "--version", given exactly and alone, is a request; any other command line
/// is an ordinary run, whose arguments meridox ignores.
CommandLineRequest requestOf(const std::vector<std::string_view>& args);

/// meridox's usage, a few lines each ended by "\n".
std::string_view meridoxUsage();

/// "`program` <the project's version>\n".
std::string versionLine(std::string_view program);

}  // namespace meridox
