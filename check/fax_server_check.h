#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fax_host.h"

namespace meridox::check {

/// How much of a program file one read takes while its mark is looked for.
inline constexpr std::size_t kProgramPiece = 256 * 1024;

/// The piece of a file from `offset` on: at most kProgramPiece bytes, fewer
/// only at its end, none past it.
using PieceAt = std::function<std::string(std::uint64_t offset)>;

/// Whether the file that `pieceAt` reads holds the mark of this project's
/// BGFAX command (kSendCommandMark), read piece by piece up to the mark.
bool holdsSendCommandMark(const PieceAt& pieceAt);

/// When the BGFAX that a job would call (COMSPEC unset: the first on PATH)
/// is this project's command for Linux fax servers, warnings about the
/// server it hands faxes to: a setting at `settingPath` that names none, or
/// a server whose queueing program is not found on PATH. Only looks: no
/// program is started.
std::vector<std::string> faxServerWarnings(FaxHost& host, const std::string& settingPath);
/// The same for the job's BGFAX at `bgfax`, as found where the job looks
/// for it; none for "".
std::vector<std::string> faxServerWarnings(FaxHost& host, const std::string& settingPath,
                                           const std::string& bgfax);

/// The same on this host with its setting; none where no such server runs
/// (fax_server_check_none.cc).
std::vector<std::string> hostFaxServerWarnings(const std::string& bgfax);

}  // namespace meridox::check
