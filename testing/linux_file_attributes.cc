/*
 * Sets or clears one inode flag by reading the current flags, changing that bit and writing them
 * back, so the others stay as they were. The destructor clears the flag only when setting it
 * succeeded.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "testing/file_attributes.h"

namespace meridox::test {

namespace {

int flagOf(FileAttribute attribute) {
  return attribute == FileAttribute::kImmutable ? FS_IMMUTABLE_FL : FS_APPEND_FL;
}

bool change(const std::string& path, int flag, bool on) {
  // O_NOFOLLOW makes a symbolic link fail instead of changing its target; O_NONBLOCK keeps a FIFO
  // from blocking the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | flag : flags & ~flag;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

ScopedAttribute::ScopedAttribute(std::string path, FileAttribute attribute)
    : path_(std::move(path)), attribute_(attribute) {
  set_ = change(path_, flagOf(attribute_), true);
}

ScopedAttribute::~ScopedAttribute() {
  if (set_) change(path_, flagOf(attribute_), false);
}

}  // namespace meridox::test
