#pragma once

#include <string>

namespace meridox::check {

/// How a run that fails ends: its error trap returns to the home directory,
/// as the setting stands, from the directory current at the failure.
struct FailedRun {
  int exitStatus = 1;  ///< 1, or 255 when the trap cannot return home
  std::string text;    ///< "error N (message) while <doing>: <why>. ..."
};

/// The end of a run that fails with `number` while `doing` for `why`, with
/// `cwd` current and the home directory setting at `homeSetting`.
FailedRun failedRun(int number, const std::string& doing, const std::string& why,
                    const std::string& cwd, const std::string& homeSetting);

}  // namespace meridox::check
