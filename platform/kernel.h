#pragma once

// What the POSIX layer needs of its kernel beyond POSIX. Each POSIX host has
// its own file for these, <host>_kernel.cc (linux_kernel.cc), which the build
// picks by MERIDOX_HOST; a new host begins here and with its host probe.

#include <cstddef>
#include <string>

namespace meridox::kernel {

/// Flags that open a directory only to name it, for fchdir and the *at
/// calls: a directory that may be searched but not listed opens so too.
extern const int kPlaceFlags;

/// A new file that lives in memory only, closed on exec; -1 with errno set
/// when none can be made.
int memoryFile(const char* name);

/// Writes into `name` (of `size` bytes) a name under which the open file of
/// `fd` can be opened anew, with flags of its own.
void reopenName(int fd, char* name, std::size_t size);

/// Renames `from` to `to` unless `to` is there: 0, or -1 with errno (EEXIST
/// when `to` is taken; EINVAL or ENOSYS where the kernel or the file system
/// cannot rename so).
int renameNoReplace(const char* from, const char* to);

/// The full name of the program running, or "" when the kernel does not tell.
std::string runningProgram();

/// Marks every open descriptor from `lowest` on close-on-exec, leaving them
/// open here; false when the kernel offers no way to find them all, so that
/// the caller goes through every number a descriptor may have.
bool closeOnExecFrom(int lowest);

}  // namespace meridox::kernel
