#pragma once

#include <string>
#include <vector>

#include "platform/fax_host.h"

namespace meridox::check {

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

/// The same on this host with its setting; none where no such server runs.
std::vector<std::string> hostFaxServerWarnings(const std::string& bgfax);

}  // namespace meridox::check
