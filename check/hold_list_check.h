#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "check/report.h"
#include "check/setup_files.h"
#include "check/text/text_items.h"

namespace meridox::check {

/// The hold list as a run opens it from the start directory, read to its end.
struct HoldListRead {
  std::string path;
  int openFailure = 0;  ///< the error number opening it raises; 0 when it opens
  std::string why;
  TextItems entries;
};

/// Reads the list named by `setting` as a run opens it; keeps the entries a
/// run can compare and a few after them, and counts the rest.
HoldListRead readHoldList(SetupFiles& files, const std::string& setting);

/// How far a run reads the list when no entry matches.
struct HoldListReach {
  std::size_t compared = 0;              ///< entries a station ID is compared with
  std::optional<std::size_t> endMarker;  ///< the end marker's index, if a run reaches it
  bool runsOut = false;                  ///< the list ends first: the run fails with 62
};

HoldListReach reachOf(const TextItems& entries);

/// The index of the entry that holds `senderId`, if a run reaches one.
std::optional<std::size_t> matchingEntry(const TextItems& entries, const std::string& senderId);

/// Adds what a run sees of the list, and which entries cannot work, to `report`.
void reviewHoldList(const HoldListRead& list, Report& report);

}  // namespace meridox::check
