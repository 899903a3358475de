#pragma once

// Files and directories on Win32, with the MS-DOS rules: drive letters, one
// current drive that only the operator changes, sharing modes, attributes.

#include <memory>
#include <string>

#include "platform/platform.h"

namespace meridox::win32 {

/// A file system that knows which files this process holds open.
std::unique_ptr<FileSystem> makeFileSystem();

/// The name of the lock file in the temporary directory that serialises runs
/// in `directory` (a full path; case does not matter).
std::string directoryLockName(const std::string& directory);

}  // namespace meridox::win32
