#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "check/log/log_report.h"

namespace meridox::check {

/// Whether the command line, without the program's name, asks for the log.
bool asksForLog(const std::vector<std::string>& args);

struct LogCommand {
  std::optional<std::string> dir;  ///< the start directory, as given
  LogReportOptions options;
};

/// Reads `--log [DIR] [--top N] [--country CODE] [--csv]`; tells `err` what
/// it cannot use and returns nothing then.
std::optional<LogCommand> parseLogCommand(const std::vector<std::string>& args, std::ostream& err);

/// Runs the log report on the host's files from DIR; returns its exit status,
/// or 64 for a command line that cannot be used.
int logCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace meridox::check
