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
  constexpr std::string_view endMarker = kEndMarker;
  const std::size_t most = std::max(senderId.size(), endMarker.size());
  std::string entry;  // one buffer for every entry
  for (int read = 0; read < kMaxHoldEntries; ++read) {
    if (channels.readTextItem(kHoldListChannel, entry, most) != entry.size()) continue;
    // The end marker is asked first, so a sender called "EOF" is never held;
    // after 500 entries that are neither, the fax goes on.
    if (entry == endMarker) return ScreenOutcome::kForward;
    if (entry == senderId) return ScreenOutcome::kHold;
  }
  return ScreenOutcome::kForward;
}

}  // namespace meridox
