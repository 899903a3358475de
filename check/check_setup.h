#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "check/report.h"
#include "platform/platform.h"

namespace meridox::check {

struct CheckOptions {
  std::string startDir;                   ///< absolute: where meridox starts
  std::optional<std::string> statusFile;  ///< absolute: a receive-status file to decide on
  ClockReading now;                       ///< the time a run's record would carry
};

/// Reads the setup in `options.startDir` as a run would, without writing,
/// deleting, running anything or changing any current directory.
Report checkSetup(const CheckOptions& options);

/// The command line, `args` without the program's name: writes the report (or
/// the usage) and returns the exit status; relative names are taken from `cwd`.
int checkMain(const std::vector<std::string>& args, const std::string& cwd, bool colour,
              const ClockReading& now, std::ostream& out, std::ostream& err);

/// The exit status for a command line that cannot be understood.
inline constexpr int kUsageStatus = 64;

}  // namespace meridox::check
