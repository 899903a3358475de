#pragma once

#include <string>
#include <string_view>

#include "ground/run_config.h"

namespace meridox {

/// The lock file, in the setup directory, that makes receptions of one
/// setup take turns; it keeps the last name a fax was given.
inline constexpr const char* kReceiveLockName = "RECEIVE.LCK";

/// Where a setup keeps what the hook works on, every path whole. Until the
/// settings are read, only the first three are known.
struct SetupPlaces {
  std::string setup;    ///< the directory that holds MERIDOX.CFG
  std::string config;   ///< MERIDOX.CFG
  std::string lock;     ///< the lock file of the setup's turn
  std::string inbound;  ///< the inbound directory (line 8); "" where it names none
  std::string failed;   ///< FAILED/ in it
  std::string status;   ///< the status file (line 3); "" where the setting is empty
  std::string log;      ///< the activity log (line 5); likewise
};

/// The places of the whole setup directory `setup`, and of what `settings`
/// name, relative ones taken from the setup directory, where meridox runs.
/// The inbound directory loses its last character, as a run trims it.
SetupPlaces placesOf(const std::string& setup, const RunConfig& settings = {});

/// `name` in the directory `dir`.
std::string joined(const std::string& dir, std::string_view name);
/// `path` whole: taken from `base` where it is relative; "" stays "".
std::string wholePath(const std::string& base, const std::string& path);

}  // namespace meridox
