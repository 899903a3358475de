#pragma once

#include <cstddef>
#include <string>

#include "check/read_only_files.h"
#include "check/report.h"
#include "check/text_items.h"
#include "run/run_config.h"

namespace meridox::check {

/// The configuration file as a run reads it from the start directory.
struct ConfigRead {
  std::string path;     ///< where it is looked for
  int openFailure = 0;  ///< the error number opening it raises; 0 when it opens
  std::string why;      ///< why it cannot be opened
  std::string bytes;
  TextItems settings;  ///< at most nine
  RunConfig config;    ///< as the run holds it; the settings not read stay empty
  bool complete() const {
    return openFailure == 0 && settings.items.size() == kSettingsInFileOrder.size();
  }
};

/// Reads the configuration file from `files`' base directory.
ConfigRead readConfig(ReadOnlyFiles& files);

/// Adds each setting with its line and value, and what looks wrong, to `report`.
void reviewConfig(const ConfigRead& read, const std::string& startDir, Report& report);

/// How the setting at `index` (from 0, in file order) is called.
std::string settingLabel(std::size_t index);
/// Where `field` stands among the settings, from 0.
std::size_t settingIndex(std::string RunConfig::*field);
/// "setting N (label)" for the setting `field`.
std::string settingName(std::string RunConfig::*field);

}  // namespace meridox::check
