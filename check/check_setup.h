#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "check/report.h"
#include "platform/host_probe.h"
#include "platform/platform.h"

namespace meridox::check {

struct CheckOptions {
  std::string startDir;                   ///< full name: where meridox starts
  std::optional<std::string> statusFile;  ///< full name: a receive-status file to decide on
  /// Said beside the fax when `statusFile` is not there: where the name, as
  /// given, leads from the start directory instead.
  std::string statusFileNote;
  ClockReading now;  ///< the time a run's record would carry
};

/// Runs meridox in `options.startDir` on a dry run over the host's files and
/// reports what it reads and what it would do, without writing, deleting,
/// locking, running anything or changing any current directory.
Report checkSetup(const CheckOptions& options);
/// The same over the given host files and probe.
Report checkSetup(const CheckOptions& options, FileSystem& hostFiles, const HostProbe& probe);

/// What a command line asks for.
struct CommandLine {
  bool help = false;
  std::optional<std::string> statusFile;  ///< as given
  std::string dir = ".";                  ///< as given
};
/// A command line that cannot be understood: what cannot be used.
struct BadCommandLine {
  std::string argument;
};

/// Reads `args` (without the program's name).
std::variant<CommandLine, BadCommandLine> parseCommandLine(const std::vector<std::string>& args);

/// The command line, `args` without the program's name: writes the report (or
/// the usage) and returns the exit status; relative names are taken from `cwd`.
int checkMain(const std::vector<std::string>& args, const std::string& cwd, bool colour,
              const ClockReading& now, std::ostream& out, std::ostream& err);

/// The usage, as --help shows it.
std::string_view usage();

/// The exit status for a command line that cannot be understood.
inline constexpr int kUsageStatus = 64;

}  // namespace meridox::check
