#pragma once

// What is known of a fax that did not get through, and the folders of the
// inbound directory's FAILED that keep each kind: the hook and BGFAX set
// faxes aside there, and meridox-check --log counts what they hold, on any
// host, so this needs nothing but the language.

#include <string_view>

namespace meridox {

/// The folder, in the inbound directory, that keeps what did not get
/// through: nothing in it is ever replaced.
inline constexpr const char* kSetAsideFolder = "FAILED";

/// What is known of a fax that did not get through, which decides the
/// folder of FAILED that keeps it.
enum class FaxFate {
  /// The server has it, but meridox made no record: QUEUED. Sending it again
  /// sends it twice.
  kHandedOver,
  /// It never reached the server: UNSENT. meridox-receive --retry takes it back.
  kNotHandedOver,
  /// A hand-over that timed out or was cut off: UNKNOWN. The server's queue
  /// tells whether it has it.
  kNotKnown,
};

inline constexpr FaxFate kFaxFates[] = {FaxFate::kHandedOver, FaxFate::kNotHandedOver,
                                        FaxFate::kNotKnown};

/// The folder of FAILED for `fate`: "QUEUED", "UNSENT" or "UNKNOWN" (8.3
/// names, as the fax names are).
constexpr std::string_view fateFolderName(FaxFate fate) {
  switch (fate) {
    case FaxFate::kHandedOver:
      return "QUEUED";
    case FaxFate::kNotHandedOver:
      return "UNSENT";
    case FaxFate::kNotKnown:
      break;
  }
  return "UNKNOWN";
}

/// The fate as the system log says it: "handed over", "not handed over" or
/// "not known to be handed over".
constexpr std::string_view fateWords(FaxFate fate) {
  switch (fate) {
    case FaxFate::kHandedOver:
      return "handed over";
    case FaxFate::kNotHandedOver:
      return "not handed over";
    case FaxFate::kNotKnown:
      break;
  }
  return "not known to be handed over";
}

/// The text that a fax set aside so keeps beside it, as its name with this
/// in place of its extension ("-1", "-2"... follow where a name was taken).
inline constexpr std::string_view kStatusTextExtension = ".RCV";

}  // namespace meridox
