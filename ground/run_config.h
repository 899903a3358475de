#pragma once

#include <array>
#include <string>

#include "ground/channels.h"

namespace meridox {

/// The configuration file, looked for in the start directory.
inline constexpr const char* kConfigFileName = "MERIDOX.CFG";

/// The nine settings of the configuration file, in file order.
struct RunConfig {
  std::string reservedLine1;
  std::string reservedLine2;
  std::string statusFilePath;
  std::string holdListPath;
  std::string logFilePath;
  std::string forwardTarget;
  std::string reservedLine7;
  std::string inboundDir;
  std::string homeDir;
};

/// One setting: where it is kept, and what the operator calls it.
struct Setting {
  std::string RunConfig::*field;
  const char* label;
};

/// The settings in the order the file holds them.
inline constexpr std::array<Setting, 9> kSettingsInFileOrder = {{
    {&RunConfig::reservedLine1, "reserved"},
    {&RunConfig::reservedLine2, "reserved"},
    {&RunConfig::statusFilePath, "status file"},
    {&RunConfig::holdListPath, "hold list"},
    {&RunConfig::logFilePath, "activity log"},
    {&RunConfig::forwardTarget, "forward to"},
    {&RunConfig::reservedLine7, "reserved"},
    {&RunConfig::inboundDir, "inbound directory"},
    {&RunConfig::homeDir, "home directory"},
}};

/// Opens the configuration file on the configuration channel and reads the
/// nine settings into `config`, each stored as soon as it is read, so that a
/// failure leaves the later ones empty. The channel stays open.
void loadRunConfig(Channels& channels, RunConfig& config);
/// The same for a program with no console, from `files` alone: nothing
/// breaks the reading off, and the file is closed again on return.
void loadRunConfig(FileSystem& files, RunConfig& config);

/// Drops the last character of a directory setting, in place; 5 when empty.
void trimLastChar(std::string& setting);

}  // namespace meridox
