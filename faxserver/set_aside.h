#pragma once

#include <string>
#include <string_view>

#include "platform/fax_host.h"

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
std::string_view fateFolderName(FaxFate fate);
/// The fate as the system log says it: "handed over", "not handed over" or
/// "not known to be handed over".
std::string_view fateWords(FaxFate fate);

/// FAILED in the directory that holds the fax at `faxPath`.
std::string setAsideFolderOf(const std::string& faxPath);
/// The folder of `failedFolder` (a FAILED) for `fate`.
std::string fateFolder(const std::string& failedFolder, FaxFate fate);

/// Moves the file `path` into the folder of `failedFolder` for `fate` (each
/// made when missing, and our own, no link) as `name`, or, when that is
/// taken, as `name` with "-1", "-2"... added. Returns the new path;
/// std::system_error when it cannot be moved.
std::string setAside(FaxHost& host, const std::string& path, const std::string& failedFolder,
                     FaxFate fate, const std::string& name);
/// The same for a new file there, made of what `produce` writes.
std::string setAsideNew(FaxHost& host, const std::string& failedFolder, FaxFate fate,
                        const std::string& name, const FaxHost::ByteProducer& produce);

/// The same for a new name of the open file `file`: a hard link where it is
/// our own, else a copy.
std::string setAsideLink(FaxHost& host, FaxHost::OpenFile& file, const std::string& failedFolder,
                         FaxFate fate, const std::string& name);

/// Where BGFAX keeps the fax at `faxPath` while the server's program may
/// have it: beside it, its name after "SENDING-". A fax found so was being
/// handed over when its BGFAX ended.
std::string handingOverPathOf(const std::string& faxPath);

}  // namespace meridox
