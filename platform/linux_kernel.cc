/*
 * Answers through Linux-only calls and /proc/self links, the latter needing /proc mounted.
 */
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/kernel.h"

namespace meridox::kernel {

const int kPlaceFlags = O_PATH;

int memoryFile(const char* name) { return ::memfd_create(name, MFD_CLOEXEC); }

void reopenName(int fd, char* name, std::size_t size) {
  // Descriptor 7 gives /proc/self/fd/7, which names that file only while 7 stays open.
  std::snprintf(name, size, "/proc/self/fd/%d", fd);
}

int renameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

std::string runningProgram() {
  char path[PATH_MAX];
  // readlink writes no terminator, so n alone bounds the name; a longer one is cut silently.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace meridox::kernel
