#pragma once

// The POSIX layers' one way to call the system where a call may be
// interrupted, to write and read whole, to own a descriptor and to lock a
// file.

#include <sys/types.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

namespace meridox {

/// Calls `call` again for as long as it fails (a negative result) with
/// EINTR; returns its last result, errno as that call left it.
template <class Call>
auto retryInterrupted(Call call) {
  return retryInterrupted(call, [] { return false; });
}

/// The same, but an interrupted call is not made again once `giveUp()` says
/// so: its result then stands (-1, errno EINTR).
template <class Call, class GiveUp>
auto retryInterrupted(Call call, GiveUp giveUp) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR || giveUp()) return result;
  }
}

/// `call`'s result, or 0 where a signal interrupted it: for a wait that
/// looks again at what it waits for either way (a poll, a waitpid with
/// WNOHANG), an interruption is a wait that saw nothing.
template <class Call>
auto interruptedAsNone(Call call) {
  auto result = call();
  if (result < 0 && errno == EINTR) return decltype(result){0};
  return result;
}

/// Owns `fd` (or nothing, for a negative one) and closes it when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }

  int get() const { return fd_; }
  /// Hands the descriptor over; it is no longer closed here.
  int release() { return std::exchange(fd_, -1); }
  /// Closes the one owned now, if any, and owns `fd` in its place.
  void reset(int fd = -1) {
    close();
    fd_ = fd;
  }
  /// Closes it: 0, or the errno of close(2); the descriptor is gone either
  /// way, and an interrupted close counts as done (retrying could close a
  /// descriptor another thread just opened).
  int close();

 private:
  int fd_;
};

/// Writes every byte of `bytes` to `fd` at its position (at the end, for
/// one open to append): 0, or the errno of the write that failed; ENOSPC
/// when a write takes nothing and reports nothing.
int writeAll(int fd, std::string_view bytes);

/// The same at `offset`, the descriptor's position untouched.
int writeAllAt(int fd, std::string_view bytes, off_t offset);

/// Reads up to `size` bytes at `offset` into `buffer`, fewer only at the
/// file's end: the count, or -1 with errno.
ssize_t readFullyAt(int fd, char* buffer, std::size_t size, off_t offset);

/// Appends to `into` the whole of the file open at `fd`, from its start to
/// where reading ends, whatever size it reports (those of /proc say 0):
/// 0, or the errno of the read that failed.
int readWhole(int fd, std::string& into);

/// The write lock on the whole file open at a descriptor that stays its
/// caller's: one of the open file itself, the same whichever copy of the
/// descriptor asks, gone when the last copy closes, that only a descriptor
/// open for writing can take and that locks of flock(2) do not hold up.
/// The descriptor must outlive it.
class WriteLock {
 public:
  /// What becomes of a held lock when this goes.
  enum class WhenGone {
    kLetGo,  ///< let go, so that no copy of the descriptor a child has holds it on
    kStays,  ///< stays with the open file: a program handed a copy holds it on
  };
  /// What takeWaiting returns when a signal ended the wait.
  static constexpr int kInterrupted = -1;

  explicit WriteLock(int fd, WhenGone whenGone = WhenGone::kLetGo) : fd_(fd), whenGone_(whenGone) {}
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  ~WriteLock() {
    if (whenGone_ == WhenGone::kLetGo) release();
  }

  /// Takes it if no one else holds a lock: 0, or the errno (EAGAIN or
  /// EACCES when another holds one).
  int tryTake();
  /// Waits for it: 0, kInterrupted when a signal whose handler does not
  /// restart calls ended the wait, or the errno of the failure.
  int takeWaiting();
  /// Whether what keeps it out is a read lock.
  bool keptByReaders() const;
  /// Lets it go, if it is held; from here a forked copy holds it no more.
  void release();
  bool held() const { return held_; }

 private:
  int fd_;
  WhenGone whenGone_;
  bool held_ = false;
};

}  // namespace meridox
