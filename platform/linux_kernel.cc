/*
 * Reaches Linux through direct system calls and through /proc/self, whose links name an open
 * descriptor and the running program. The functions share no state. Marking descriptors
 * close-on-exec tries one system call first and walks /proc/self/fd only when that call fails.
 */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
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

int renameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

std::string runningProgram() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string takes its length from the result.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

bool closeOnExecFrom(int lowest) {
  if (::close_range(static_cast<unsigned>(lowest), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return true;
  // Kernels before 5.11: the descriptors open are the names in /proc.
  DIR* open = ::opendir("/proc/self/fd");
  if (open == nullptr) return false;
  const int own = ::dirfd(open);
  while (const dirent* entry = ::readdir(open)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // "." and ".." hold no digits, so they are skipped here, as is the walk's own descriptor,
    // which closedir closes below.
    if (end == entry->d_name || *end != '\0' || fd < lowest || fd == own) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(open);
  return true;
}

}  // namespace meridox::kernel
