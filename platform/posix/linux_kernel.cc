/*
 * Hands kernel requests to Linux calls, with failures left in errno for the caller. The lock
 * functions build their requests with wholeFile and use open-file-description locks, so closing a
 * descriptor from another open of the same file does not drop them. Links under /proc/self name an
 * open descriptor and the running program.
 */
#include <fcntl.h>
#include <limits.h>
#include <linux/close_range.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/kernel.h"

namespace meridox::kernel {

const int kPlaceFlags = O_PATH;

int memoryFile(const char* name) { return ::memfd_create(name, MFD_CLOEXEC); }

void reopenName(int fd, char* name, std::size_t size) {
  std::snprintf(name, size, "/proc/self/fd/%d", fd);
}

int renameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
  return ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE);
}

int unnamedFile(int dir) { return ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }

namespace {

struct flock wholeFile(short type) {
  // Zeroed start and length cover the file from its first byte to its end, however far it grows;
  // F_OFD commands also require l_pid to be 0.
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  return whole;
}

}  // namespace

int writeLock(int fd, bool wait) {
  struct flock lock = wholeFile(F_WRLCK);
  return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
}

void unlock(int fd) {
  struct flock lock = wholeFile(F_UNLCK);
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

bool readLockKeepsOut(int fd) {
  struct flock lock = wholeFile(F_WRLCK);
  // F_OFD_GETLK takes no lock: it overwrites the request with a conflicting lock, or sets l_type
  // to F_UNLCK.
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_RDLCK;
}

std::string runningProgram() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

bool closeOnExecFrom(int lowest) {
  return ::close_range(static_cast<unsigned>(lowest), ~0U, CLOSE_RANGE_CLOEXEC) == 0;
}

}  // namespace meridox::kernel
