#pragma once

#include <string>

#include "ground/channels.h"

namespace meridox {

/// Whether the fax is held or forwarded.
enum class ScreenOutcome { kHold, kForward };

/// The hold list's end marker and the most entries one run reads.
inline constexpr const char* kEndMarker = "EOF";
inline constexpr int kMaxHoldEntries = 500;

/// Opens the hold list on the hold-list channel.
void openHoldList(Channels& channels, const std::string& holdListPath);

/// Reads the hold list only as far as needed: the end marker gives kForward,
/// an entry equal to `senderId` byte for byte gives kHold, and so do 500
/// entries read without either (kForward); 62 when the list ends first.
ScreenOutcome screenSender(Channels& channels, const std::string& senderId);

}  // namespace meridox
