#include "intake/hold_list.h"

#include <algorithm>
#include <string_view>

namespace meridox {

void openHoldList(Channels& channels, const std::string& holdListPath) {
  channels.openForReading(kHoldListChannel, holdListPath, Sharing::kCompatibility);
}

ScreenOutcome screenSender(Channels& channels, const std::string& senderId) {
  // An entry longer than both the sender and the end marker equals neither:
  // keeping that many bytes, and knowing whether there were more, is enough.
  const std::string_view endMarker = kEndMarker;
  const std::size_t most = std::max(senderId.size(), endMarker.size());
  std::string entry;  // one buffer for every pass
  for (int pass = 1; pass <= kMaxHoldEntries; ++pass) {
    if (channels.readTextItem(kHoldListChannel, entry, most) != entry.size()) continue;
    // The end marker comes first, so a sender called "EOF" is never held.
    if (entry == endMarker) return ScreenOutcome::kForward;
    if (entry == senderId) return ScreenOutcome::kHold;
  }
  return ScreenOutcome::kForward;
}

}  // namespace meridox
