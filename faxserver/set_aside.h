#pragma once

#include <string>

#include "platform/fax_host.h"

namespace meridox {

/// The folder, beside a fax in the inbound directory, that keeps what a
/// failed run or a refused hand-over left: nothing in it is ever replaced.
inline constexpr const char* kSetAsideFolder = "FAILED";

/// The set-aside folder for the fax at `faxPath`: FAILED in the directory
/// that holds it.
std::string setAsideFolderOf(const std::string& faxPath);

/// Moves the file `path` into `folder` (made when missing) as `name`, or,
/// when that is taken, as `name` with "-1", "-2"... added. Returns the new
/// path; std::system_error when it cannot be moved.
std::string setAside(FaxHost& host, const std::string& path, const std::string& folder,
                     const std::string& name);

}  // namespace meridox
