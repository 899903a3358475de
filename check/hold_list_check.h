#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "check/read_only_files.h"
#include "check/report.h"
#include "check/text_items.h"

namespace meridox::check {

/// The hold list as a run opens it from the start directory, read to its end.
struct HoldListRead {
  std::string path;
  int openFailure = 0;  ///< the error number opening it raises; 0 when it opens
  std::string why;
  TextItems entries;
};

HoldListRead readHoldList(ReadOnlyFiles& files, const std::string& setting);

/// How far a run reads the list when no entry matches.
struct HoldListReach {
  std::size_t compared = 0;              ///< entries a station ID is compared with
  std::optional<std::size_t> endMarker;  ///< the end marker's index, if a run reaches it
  bool runsOut = false;                  ///< the list ends first: the run fails with 62
};

HoldListReach reachOf(const TextItems& entries);

/// The index of the entry that holds `senderId`, if a run reaches one.
std::optional<std::size_t> matchingEntry(const TextItems& entries, const std::string& senderId);

/// Adds what a run sees of the list, and which entries cannot work, to
/// `report`; a failure is told with `startDir` current and home at `homeSetting`.
void reviewHoldList(const HoldListRead& list, const std::string& startDir,
                    const std::string& homeSetting, Report& report);

}  // namespace meridox::check
