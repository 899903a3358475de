#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace meridox::check {

/// The most different things of a kind the log report keeps, whatever the
/// files hold: days, senders, pairs of a day and a sender, entries out of reach.
inline constexpr std::size_t kMostKept = 100000;
/// A hold entry longer than this is not compared for spelling.
inline constexpr std::size_t kLongestCompared = 256;

/// Whether a run compares a station ID with a hold-list entry.
enum class Reach {
  kSeen,       ///< before the end marker, among the first 500 items
  kAfterEnd,   ///< after the end marker
  kPastLimit,  ///< after the 500 items a run reads
};

struct HoldEntry {
  std::string value;       ///< whole, as the run's reader gives it
  std::uint64_t line = 0;  ///< where its item begins, from 1
  Reach reach = Reach::kSeen;
};

struct HoldEntries {
  std::vector<HoldEntry> entries;              ///< the end marker left out
  std::optional<std::uint64_t> endMarkerLine;  ///< of the marker a run reaches
  /// Entries a run compares that are longer than kLongestCompared, left out.
  std::uint64_t tooLong = 0;
  /// Where entries out of reach stop being kept: the line of the first one
  /// past kMostKept different ones.
  std::optional<std::uint64_t> unkeptFrom;
};

/// Reads every item of the hold list at `path` with the run's reader, through
/// `files`, and tells which of them a run compares; the open's RunError passes.
/// Keeps the entries a run compares, but for those too long, and of the others
/// (out of reach) the first of each that a station ID can equal, at most
/// kMostKept of them.
HoldEntries readHoldEntries(FileSystem& files, const std::string& path);

/// A station ID as people mean it: ASCII letters in lower case; spaces, tabs
/// and the marks "-", ".", "(", ")" and "/" dropped, then a leading "+".
std::string plainSpelling(std::string_view id);

/// A station ID that faxes were forwarded from.
struct ForwardedSender {
  std::string senderId;
  std::uint64_t forwarded = 0;
  std::string lastDate;  ///< the latest date among them, mm-dd-yyyy
};

enum class MissKind {
  kSpelling,     ///< equal but for case, blanks and punctuation
  kCountryCode,  ///< equal but for the country code the operator named
  kOutOfReach,   ///< equal to an entry that no run compares with
};

struct NearMiss {
  ForwardedSender sender;
  HoldEntry entry;
  MissKind kind = MissKind::kSpelling;
};

/// The forwarded senders that a hold entry seems to mean, sorted by sender
/// and entry line: the first `most` of them, and all of them counted in
/// `*found` when given. A sender equal to an entry a run sees is none; with an
/// empty `countryCode` no entry is compared for its country code.
std::vector<NearMiss> findNearMisses(const std::vector<ForwardedSender>& senders,
                                     const HoldEntries& list, std::string_view countryCode,
                                     std::size_t most = SIZE_MAX, std::uint64_t* found = nullptr);

/// One line about `miss`, e.g. `"555-010-0199": forwarded 3 times (last
/// 12-22-2026); equals the hold entry "555 010 0199" except for spelling`.
std::string describe(const NearMiss& miss);

/// Whether date `first` comes before `second`, both mm-dd-yyyy; "" comes first.
bool dateBefore(std::string_view first, std::string_view second);

}  // namespace meridox::check
