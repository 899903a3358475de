#include "intake/hold_list.h"

#include <string_view>

namespace meridox {

void openHoldList(Channels& channels, const std::string& holdListPath) {
  channels.openForReading(kHoldListChannel, holdListPath, Sharing::kCompatibility);
}

ScreenOutcome screenSender(Channels& channels, const std::string& senderId) {
  // The end marker is asked first, so a sender called "EOF" is never held;
  // after 500 entries that are neither, the fax goes on.
  constexpr std::string_view endMarker = kEndMarker;
  switch (channels.matchTextItems(kHoldListChannel, endMarker, senderId, kMaxHoldEntries)) {
    case TextReader::Match::kSecond:
      return ScreenOutcome::kHold;
    case TextReader::Match::kFirst:
    case TextReader::Match::kNeither:
      break;
  }
  return ScreenOutcome::kForward;
}

}  // namespace meridox
