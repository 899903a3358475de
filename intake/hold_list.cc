#include "intake/hold_list.h"

namespace meridox {

void openHoldList(Channels& channels, const std::string& holdListPath) {
  channels.openForReading(kHoldListChannel, holdListPath, Sharing::kCompatibility);
}

ScreenOutcome screenSender(Channels& channels, const std::string& senderId) {
  std::string entry;  // one buffer for every pass
  for (int pass = 1; pass <= kMaxHoldEntries; ++pass) {
    channels.readTextItem(kHoldListChannel, entry);
    // The end marker comes first, so a sender called "EOF" is never held.
    if (entry == kEndMarker) return ScreenOutcome::kForward;
    if (entry == senderId) return ScreenOutcome::kHold;
  }
  return ScreenOutcome::kForward;
}

}  // namespace meridox
