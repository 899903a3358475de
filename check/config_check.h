#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check/report.h"
#include "check/setup_files.h"
#include "check/text/text_items.h"
#include "ground/run_config.h"

namespace meridox::check {

/// The configuration file as a run reads it from the start directory.
struct ConfigRead {
  std::string path;     ///< where it is looked for
  int openFailure = 0;  ///< the error number opening it raises; 0 when it opens
  std::string why;      ///< why it cannot be opened
  TextItems settings;   ///< at most nine
  /// What lies around the settings, found by a second pass over the file.
  std::size_t bareLineFeeds = 0;
  int firstBareLine = 0;
  std::optional<std::uint64_t> ctrlZ;  ///< where a Ctrl-Z ends the file
  int ctrlZLine = 0;
  std::uint64_t size = 0;
  std::string rest;  ///< the first bytes of text after the ninth setting
  bool moreRest = false;
  int restLine = 0;
  RunConfig config;      ///< as the run holds it; the settings not read stay empty
  char separator = '/';  ///< the host's, between the components of a name
  bool complete() const {
    return openFailure == 0 && settings.items.size() == kSettingsInFileOrder.size();
  }
};

/// Reads the configuration file from the start directory.
ConfigRead readConfig(SetupFiles& files);

/// Adds each setting with its line and value, and what looks wrong, to `report`.
void reviewConfig(const ConfigRead& read, Report& report);

/// How the setting at `index` (from 0, in file order) is called.
std::string settingLabel(std::size_t index);
/// Where `field` stands among the settings, from 0.
std::size_t settingIndex(std::string RunConfig::*field);
/// "setting N (label)" for the setting `field`.
std::string settingName(std::string RunConfig::*field);

}  // namespace meridox::check
