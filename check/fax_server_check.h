#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fax_host.h"
#include "platform/host_probe.h"

namespace meridox::check {

/// Reads up to `size` bytes of the file `path` from `offset` into `buffer`;
/// 0 at its end, RunError when it cannot be read.
using ReadAt = std::function<std::size_t(const std::string& path, std::uint64_t offset,
                                         char* buffer, std::size_t size)>;

/// Whether the file `path` holds the mark of this project's BGFAX command
/// (kSendCommandMark): read a piece at a time, no further than the mark.
/// RunError when it cannot be read.
bool holdsSendCommandMark(const ReadAt& readAt, const std::string& path);

/// When the BGFAX that a job would call (COMSPEC unset: the first on PATH)
/// is this project's command for Linux fax servers, warnings about the
/// server it hands faxes to: a setting at `settingPath` that names none, or
/// a server whose queueing program is not found on PATH. Only looks: no
/// program is started, and the program file is read with `readAt`.
std::vector<std::string> faxServerWarnings(FaxHost& host, const ReadAt& readAt,
                                           const std::string& settingPath);
/// The same for the job's BGFAX at `bgfax`, as found where the job looks
/// for it; none for "".
std::vector<std::string> faxServerWarnings(FaxHost& host, const ReadAt& readAt,
                                           const std::string& settingPath,
                                           const std::string& bgfax);

/// The same on this host with its setting, the program file read as `probe`
/// reads; none where no such server runs (fax_server_check_none.cc).
std::vector<std::string> hostFaxServerWarnings(const HostProbe& probe, const std::string& bgfax);

}  // namespace meridox::check
