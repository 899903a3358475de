#pragma once

// What the POSIX layer needs of its kernel beyond POSIX. Each POSIX host has
// its own file for these, posix/<host>_kernel.cc (posix/linux_kernel.cc),
// which the build picks by MERIDOX_HOST; a new host begins here and with its
// host probe, probe/<host>_host_probe.cc.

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

/// Renames `from` (in the directory `fromDir`, or AT_FDCWD) to `to` (in
/// `toDir`) unless `to` is there: 0, or -1 with errno (EEXIST when `to` is
/// taken; EINVAL or ENOSYS where the kernel or the file system cannot rename
/// so).
int renameNoReplace(int fromDir, const char* from, int toDir, const char* to);

/// A new file without a name in the directory `dir`, open for reading and
/// writing, mode 0600, closed on exec: no one else can reach it. -1 with
/// errno; EOPNOTSUPP, EISDIR or EINVAL where the kernel or the file system
/// makes none.
int unnamedFile(int dir);

/// Takes a write lock on the whole file open at `fd`, waiting for it when
/// `wait`: one that goes with the open file (its last descriptor, in
/// whichever process), that a descriptor open for reading only cannot take,
/// and that locks of flock(2) do not hold up. 0, or -1 with errno (EAGAIN or
/// EACCES when another holds a lock; a signal that ends the wait fails it
/// as an interrupted call). WriteLock (posix/posix_io.h) is its one user.
int writeLock(int fd, bool wait);

/// Lets go of the lock writeLock took on `fd`, if any.
void unlock(int fd);

/// Whether what keeps writeLock out of the file open at `fd` is a read lock.
bool readLockKeepsOut(int fd);

/// The full name of the program running, or "" when the kernel does not tell.
std::string runningProgram();

/// Marks every open descriptor from `lowest` on close-on-exec, leaving them
/// open here; async-signal-safe, so a child between fork and exec may call
/// it. false where the kernel cannot, so that the caller goes through every
/// number a descriptor may have.
bool closeOnExecFrom(int lowest);

}  // namespace meridox::kernel
