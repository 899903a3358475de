/*
 * Turns single system calls into whole transfers that answer with an error number or a count. Both
 * writers run one loop and differ only in the call they hand it; the readers use pread, so the
 * descriptor's position stays put. WriteLock sets held_ only after the kernel grants the lock, and
 * release clears it.
 */
#include "platform/posix/posix_io.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/kernel.h"

namespace meridox {

int Descriptor::close() {
  if (fd_ < 0) return 0;
  // fd_ becomes -1 before the call, so a later close or the destructor finds nothing to do.
  const int result = ::close(std::exchange(fd_, -1));
  return result == 0 || errno == EINTR ? 0 : errno;
}

namespace {

template <class Write>
int writeEach(std::string_view bytes, Write write) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = retryInterrupted([&] { return write(bytes.substr(done), done); });
    if (n < 0) return errno;
    // Nothing taken and nothing said: there is no room left.
    if (n == 0) return ENOSPC;
    // After 3 of 10 bytes the next call gets the last 7, and writeAllAt adds 3 to its offset.
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int writeAll(int fd, std::string_view bytes) {
  return writeEach(bytes, [fd](std::string_view left, std::size_t) {
    return ::write(fd, left.data(), left.size());
  });
}

int writeAllAt(int fd, std::string_view bytes, off_t offset) {
  return writeEach(bytes, [fd, offset](std::string_view left, std::size_t done) {
    return ::pwrite(fd, left.data(), left.size(), offset + static_cast<off_t>(done));
  });
}

ssize_t readFullyAt(int fd, char* buffer, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = retryInterrupted(
        [&] { return ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done)); });
    // Fails even when earlier rounds read something.
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int readWhole(int fd, std::string& into) {
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = retryInterrupted([&] { return ::pread(fd, buffer, sizeof buffer, at); });
    if (n < 0) return errno;
    if (n == 0) return 0;
    into.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

int WriteLock::tryTake() {
  if (retryInterrupted([this] { return kernel::writeLock(fd_, false); }) != 0) return errno;
  held_ = true;
  return 0;
}

int WriteLock::takeWaiting() {
  // Not retried as in tryTake: the interruption has to reach the caller.
  if (kernel::writeLock(fd_, true) != 0) return errno == EINTR ? kInterrupted : errno;
  held_ = true;
  return 0;
}

bool WriteLock::keptByReaders() const { return kernel::readLockKeepsOut(fd_); }

void WriteLock::release() {
  if (!held_) return;
  kernel::unlock(fd_);
  held_ = false;
}

}  // namespace meridox
