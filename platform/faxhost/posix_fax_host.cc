#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/error_text.h"
#include "platform/fax_host.h"
#include "platform/kernel.h"
#include "platform/posix/posix_io.h"
#include "platform/posix/posix_path.h"
#include "platform/posix/posix_start.h"

namespace meridox {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what, int error = errno) { throw HostError(error, what); }

void writeOrFail(int fd, std::string_view bytes, const std::string& path) {
  if (const int error = writeAll(fd, bytes)) fail("cannot write " + path, error);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

struct UserEntry {
  std::string name;
  gid_t group = 0;
  std::string home;
};

std::optional<UserEntry> userEntry(uid_t uid) {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 1024 ? static_cast<std::size_t>(suggested) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) return std::nullopt;
    return UserEntry{entry.pw_name, entry.pw_gid, entry.pw_dir};
  }
}

std::string nameOfUser(uid_t uid) {
  const std::optional<UserEntry> entry = userEntry(uid);
  return entry ? entry->name : std::to_string(uid);
}

// A file we work on must be our user's own: another's in a directory that
// others may write could stand in for ours.
struct stat ownPlainFile(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail("cannot look at " + path);
  if (!S_ISREG(st.st_mode)) fail(path + " is not a plain file", EPERM);
  if (st.st_uid != ::geteuid()) {
    fail(path + " is " + nameOfUser(st.st_uid) + "'s, not " + nameOfUser(::geteuid()) + "'s",
         EPERM);
  }
  return st;
}

// The directory `path`, when it is our user's own and no link, opened to
// work in by descriptor (the caller's to close): a name swapped meanwhile
// changes nothing.
int ownDirectory(const std::string& path) {
  Descriptor fd(::open(path.c_str(), kernel::kPlaceFlags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 && errno == ELOOP) fail(path + " is a symbolic link, which is not followed");
  if (fd.get() < 0) fail("cannot open the directory " + path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail("cannot look at " + path);
  if (st.st_uid != ::geteuid()) {
    fail(path + " is " + nameOfUser(st.st_uid) + "'s, not " + nameOfUser(::geteuid()) + "'s",
         EPERM);
  }
  return fd.release();
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

using ByteProducer = FaxHost::ByteProducer;

// Writes the new file's bytes and mode, and puts them on the disk, before it
// gets its name.
void fill(int fd, const ByteProducer& produce, const std::string& path) {
  produce([&](std::string_view bytes) { writeOrFail(fd, bytes, path); });
  if (::fchmod(fd, 0666 & ~currentUmask()) != 0) fail("cannot set the mode of " + path);
  if (::fsync(fd) != 0) fail("cannot write " + path);
}

// A file without a name, filled, then linked into `folder` as `name`; false
// when the name is taken. nullopt where there is none to be had: a file
// system without such files (NFS), or no /proc to name it through.
std::optional<bool> publishUnnamed(int folder, const std::string& name, const ByteProducer& produce,
                                   const std::string& path) {
  Descriptor fd(kernel::unnamedFile(folder));
  if (fd.get() < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) {
      return std::nullopt;
    }
    fail("cannot create a file for " + path);
  }
  fill(fd.get(), produce, path);
  char self[64];
  kernel::reopenName(fd.get(), self, sizeof self);
  if (::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno == ENOENT) return std::nullopt;
  fail("cannot create " + path);
}

// The same where there is no file without a name: the file is made in a
// private directory of ours beside its place (mode 0700: no one else can
// open, replace or swap it there) and linked from there.
bool publishFromPrivate(int folder, const std::string& name, const ByteProducer& produce,
                        const std::string& path) {
  std::string privateDir = folderOf(path) + "/.meridox-new.XXXXXX";
  if (::mkdtemp(privateDir.data()) == nullptr) fail("cannot make a directory beside " + path);
  const std::string privateName = nameOf(privateDir);
  const auto scrap = [&] { ::unlinkat(folder, privateName.c_str(), AT_REMOVEDIR); };
  try {
    // By descriptor from here: a directory put in its place is not ours.
    Descriptor inside(
        ::openat(folder, privateName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (inside.get() < 0 || ::fstat(inside.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
      fail("the directory " + privateDir + " was changed by another", EPERM);
    }
    Descriptor fd(
        ::openat(inside.get(), "new", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) fail("cannot create a file in " + privateDir);
    bool published = true;
    try {
      fill(fd.get(), produce, path);
      if (::linkat(inside.get(), "new", folder, name.c_str(), 0) != 0) {
        if (errno != EEXIST) fail("cannot create " + path);
        published = false;
      }
    } catch (...) {
      ::unlinkat(inside.get(), "new", 0);
      throw;
    }
    ::unlinkat(inside.get(), "new", 0);
    scrap();
    return published;
  } catch (...) {
    scrap();
    throw;
  }
}

bool publishAt(int folder, const std::string& name, const ByteProducer& produce,
               const std::string& path) {
  if (std::optional<bool> published = publishUnnamed(folder, name, produce, path)) {
    return *published;
  }
  return publishFromPrivate(folder, name, produce, path);
}

// The directory that is to take a new name, opened to work in by descriptor.
int placeFolder(const std::string& folder, FaxHost::Place place) {
  if (place == FaxHost::Place::kOwnFolder) return ownDirectory(folder);
  // Only to name it: an inbound directory may be one we cannot list.
  const int fd = ::open(folder.c_str(), kernel::kPlaceFlags | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("cannot open the directory " + folder);
  return fd;
}

std::size_t preadSome(int fd, char* buffer, std::size_t count, off_t at, const std::string& path) {
  const ssize_t n = retryInterrupted([&] { return ::pread(fd, buffer, count, at); });
  if (n < 0) fail("cannot read " + path);
  return static_cast<std::size_t>(n);
}

// What `fd` holds, handed on a piece at a time: a copy never holds a file whole.
ByteProducer contentOf(int fd, const std::string& path) {
  return [fd, path](const FaxHost::ByteSink& sink) {
    std::vector<char> buffer(1 << 16);
    for (off_t at = 0;;) {
      const std::size_t n = preadSome(fd, buffer.data(), buffer.size(), at, path);
      if (n == 0) return;
      sink(std::string_view(buffer.data(), n));
      at += static_cast<off_t>(n);
    }
  };
}

std::string readDescriptor(int fd, const std::string& path) {
  std::string bytes;
  if (const int error = readWhole(fd, bytes)) fail("cannot read " + path, error);
  return bytes;
}

class PosixOpenFile final : public FaxHost::OpenFile {
 public:
  PosixOpenFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

 private:
  Descriptor fd_;
  std::string path_;
};

// The lock stays with the open file when we let go: a program it was
// handed to holds it on.
class FileLock final : public Lock {
 public:
  FileLock(Descriptor fd, std::string path)
      : fd_(std::move(fd)), lock_(fd_.get(), WriteLock::WhenGone::kStays), path_(std::move(path)) {}
  int fd() const { return fd_.get(); }
  WriteLock& lock() { return lock_; }
  const std::string& path() const { return path_; }

 private:
  Descriptor fd_;
  WriteLock lock_;
  std::string path_;
};

const FileLock& fileLockOf(const Lock& lock) {
  const auto* file = dynamic_cast<const FileLock*>(&lock);
  if (file == nullptr) fail("a lock that is no file lock has no file", EINVAL);
  return *file;
}

// The first termination signal since holdTerminations; 0 while there is none.
volatile sig_atomic_t heldSignal = 0;

extern "C" void holdTermination(int signal) {
  if (heldSignal == 0) heldSignal = signal;
}

extern "C" void endLockWait(int) {}

// Ends a blocking wait for a lock with SIGALRM every 100 ms, so that the
// waiter looks at its bound and at a held termination signal, however they
// fall: a signal that comes just before the wait begins is not lost. The
// caller's handler, timer and mask come back.
class LockAlarm {
 public:
  explicit LockAlarm(std::chrono::milliseconds after) {
    struct sigaction wake {};
    wake.sa_handler = endLockWait;  // no SA_RESTART: the wait must end
    sigemptyset(&wake.sa_mask);
    ::sigaction(SIGALRM, &wake, &savedAction_);
    const long long ms = std::clamp<long long>(after.count(), 1, 100);
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000);
    timer.it_interval.tv_usec = 100000;
    ::setitimer(ITIMER_REAL, &timer, &savedTimer_);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarm, &savedMask_);
  }
  LockAlarm(const LockAlarm&) = delete;
  LockAlarm& operator=(const LockAlarm&) = delete;
  ~LockAlarm() {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &savedAction_, nullptr);
    ::sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
    ::setitimer(ITIMER_REAL, &savedTimer_, nullptr);
  }

 private:
  struct sigaction savedAction_ {};
  itimerval savedTimer_{};
  sigset_t savedMask_{};
};

bool waitForLock(WriteLock& lock, std::chrono::milliseconds wait, const std::string& path) {
  const Clock::time_point deadline = Clock::now() + wait;
  LockAlarm alarm(wait);
  for (;;) {
    if (heldSignal != 0) return false;
    const int error = lock.takeWaiting();
    if (error == 0) return true;
    if (error != WriteLock::kInterrupted) fail("cannot lock " + path, error);
    if (Clock::now() >= deadline) return false;
  }
}

// The lock on the file open at `fd`, taken now or within `wait`; nullptr
// when it was not.
std::unique_ptr<Lock> takeLock(Descriptor fd, const std::string& path,
                               std::chrono::milliseconds wait) {
  auto file = std::make_unique<FileLock>(std::move(fd), path);
  if (const int error = file->lock().tryTake(); error != 0) {
    if (error != EAGAIN && error != EACCES) fail("cannot lock " + path, error);
    if (!waitForLock(file->lock(), wait, path)) return nullptr;
  }
  return file;
}

constexpr int kPassedSignals[] = {SIGTERM, SIGHUP, SIGINT};
// A program's group gets this long between SIGTERM and SIGKILL at its bound.
constexpr auto kKillGrace = std::chrono::seconds(2);
// Reads of what a program left in its pipe at its end: a child of its that
// keeps writing must not keep us.
constexpr int kLastReads = 16;

// Where the handlers pass termination signals on: the program, or its
// group as a negative number; 0 while there is none.
volatile sig_atomic_t passTarget = 0;
// The write end of the pipe that wakes the wait for a program when a child ends.
volatile sig_atomic_t childEndWake = -1;

extern "C" void passSignalOn(int signal) {
  const int saved = errno;
  if (passTarget != 0) ::kill(static_cast<pid_t>(passTarget), signal);
  errno = saved;
}

extern "C" void wakeOnChildEnd(int) {
  const int saved = errno;
  if (childEndWake >= 0) {
    const char byte = 0;
    const ssize_t ignored = ::write(childEndWake, &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

// The signals of one program's run. Its handlers are set before fork with
// the passed signals and SIGCHLD blocked, and the block ends only once they
// know the child: a signal that comes while the program starts is passed on
// then, rather than ending us with the program running on.
class RunSignals {
 public:
  explicit RunSignals(int wake) {
    sigemptyset(&blocked_);
    for (int signal : kPassedSignals) sigaddset(&blocked_, signal);
    sigaddset(&blocked_, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &blocked_, &callerMask_);
    childEndWake = wake;
    struct sigaction act {};
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    act.sa_handler = passSignalOn;
    for (std::size_t i = 0; i < std::size(kPassedSignals); ++i) {
      ::sigaction(kPassedSignals[i], &act, &saved_[i]);
    }
    act.sa_handler = wakeOnChildEnd;
    act.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &act, &savedChild_);
    // Output passed on to a reader that has gone must not end us.
    act.sa_handler = SIG_IGN;
    act.sa_flags = 0;
    ::sigaction(SIGPIPE, &act, &savedPipe_);
  }
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;
  ~RunSignals() {
    ::sigprocmask(SIG_BLOCK, &blocked_, nullptr);
    passTarget = 0;
    childEndWake = -1;
    for (std::size_t i = 0; i < std::size(kPassedSignals); ++i) {
      ::sigaction(kPassedSignals[i], &saved_[i], nullptr);
    }
    ::sigaction(SIGCHLD, &savedChild_, nullptr);
    ::sigaction(SIGPIPE, &savedPipe_, nullptr);
    ::sigprocmask(SIG_SETMASK, &callerMask_, nullptr);
  }

  /// The mask the caller had, which the program gets.
  const sigset_t& callerMask() const { return callerMask_; }
  /// In the parent, once the child runs: signals flow again, and go to
  /// `target`. A child's end must wake the wait, whatever the caller blocked.
  void passTo(pid_t target) {
    passTarget = target;
    sigset_t during = callerMask_;
    sigdelset(&during, SIGCHLD);
    ::sigprocmask(SIG_SETMASK, &during, nullptr);
  }

 private:
  sigset_t blocked_{};
  sigset_t callerMask_{};
  struct sigaction saved_[std::size(kPassedSignals)]{};
  struct sigaction savedChild_ {};
  struct sigaction savedPipe_ {};
};

// The system log, opened at the first line as `ident` and kept open for the
// program's life: openlog keeps the pointer it is given, so the name lives
// here. A program logs under one name.
void openSystemLog(const std::string& ident) {
  static const std::string* const opened = [&] {
    auto* kept = new std::string(ident);
    ::openlog(kept->c_str(), LOG_PID, LOG_DAEMON);
    return kept;
  }();
  (void)opened;
}

class PosixFaxHost final : public FaxHost {
 public:
  Facts factsOf(const std::string& path, bool followLinks) override {
    struct stat st;
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
      return {errno == ENOENT || errno == ENOTDIR ? Kind::kMissing : Kind::kOther, 0, 0};
    }
    Kind kind = Kind::kOther;
    if (S_ISREG(st.st_mode)) kind = Kind::kFile;
    if (S_ISDIR(st.st_mode)) kind = Kind::kDirectory;
    if (S_ISLNK(st.st_mode)) kind = Kind::kLink;
    return {kind, static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777)};
  }

  std::unique_ptr<OpenFile> openFile(const std::string& path) override {
    // Not held up by a FIFO or a device: only a plain file is read.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0 && (errno == ENOENT || errno == ENOTDIR)) return nullptr;
    if (fd.get() < 0) fail("cannot open " + path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("cannot look at " + path);
    if (!S_ISREG(st.st_mode)) return nullptr;
    return std::make_unique<PosixOpenFile>(fd.release(), path);
  }

  std::string readAll(OpenFile& file) override {
    auto& open = dynamic_cast<PosixOpenFile&>(file);
    return readDescriptor(open.fd(), open.path());
  }

  std::uint64_t sizeOf(OpenFile& file) override {
    auto& open = dynamic_cast<PosixOpenFile&>(file);
    struct stat st {};
    if (::fstat(open.fd(), &st) != 0) fail("cannot look at " + open.path());
    return static_cast<std::uint64_t>(st.st_size);
  }

  std::string readAt(OpenFile& file, std::uint64_t offset, std::size_t count) override {
    auto& open = dynamic_cast<PosixOpenFile&>(file);
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
      const std::size_t n = preadSome(open.fd(), bytes.data() + got, count - got,
                                      static_cast<off_t>(offset + got), open.path());
      if (n == 0) break;
      got += n;
    }
    bytes.resize(got);
    return bytes;
  }

  std::string readFile(const std::string& path) override {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail("cannot open " + path);
    return readDescriptor(fd.get(), path);
  }

  bool publishMade(const std::string& path, Place place, const ByteProducer& produce) override {
    const Descriptor dir(placeFolder(folderOf(path), place));
    return publishAt(dir.get(), nameOf(path), produce, path);
  }

  bool linkOrCopy(OpenFile& from, const std::string& to, Place place) override {
    auto& open = dynamic_cast<PosixOpenFile&>(from);
    const Descriptor dir(placeFolder(folderOf(to), place));
    struct stat st {};
    if (::fstat(open.fd(), &st) != 0) fail("cannot look at " + open.path());
    if (st.st_uid == ::geteuid()) {
      char self[64];
      kernel::reopenName(open.fd(), self, sizeof self);
      // The open file itself, wherever the name it was opened by led.
      if (::linkat(AT_FDCWD, self, dir.get(), nameOf(to).c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
      }
      if (errno == EEXIST) return false;
    }
    // Another's file, another file system, one without hard links, or no
    // /proc to link through: a copy of ours says the same.
    return publishAt(dir.get(), nameOf(to), contentOf(open.fd(), open.path()), to);
  }

  bool moveNew(const std::string& from, const std::string& to, Place place) override {
    const Descriptor folder(placeFolder(folderOf(to), place));
    const std::string name = nameOf(to);
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) fail("cannot move " + from);
    if (!S_ISREG(st.st_mode)) fail(from + " is not a plain file", EPERM);
    if (st.st_uid != ::geteuid()) {
      fail(from + " is " + nameOfUser(st.st_uid) + "'s, not " + nameOfUser(::geteuid()) + "'s",
           EPERM);
    }
    if (kernel::renameNoReplace(AT_FDCWD, from.c_str(), folder.get(), name.c_str()) == 0) {
      return true;
    }
    if (errno == EEXIST) return false;
    if (errno == EINVAL || errno == ENOSYS) {
      // No such rename here (NFS): a second name, then the old one goes.
      if (::linkat(AT_FDCWD, from.c_str(), folder.get(), name.c_str(), 0) == 0) {
        if (::unlink(from.c_str()) != 0) fail("cannot remove " + from);
        return true;
      }
      if (errno == EEXIST) return false;
      if (errno != EXDEV) fail("cannot move " + from + " to " + to);
    } else if (errno != EXDEV) {
      fail("cannot move " + from + " to " + to);
    }
    Descriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.get() < 0) fail("cannot open " + from);
    ownPlainFile(source.get(), from);
    if (!publishAt(folder.get(), name, contentOf(source.get(), from), to)) return false;
    if (::unlink(from.c_str()) != 0) fail("cannot remove " + from);
    return true;
  }

  void makeDirectory(const std::string& path) override {
    if (::mkdir(path.c_str(), 0755) == 0) return;
    if (errno != EEXIST) fail("cannot make the directory " + path);
    const Descriptor existing(ownDirectory(path));
  }

  bool removeFile(const std::string& path) override {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    fail("cannot remove " + path);
  }

  std::string makeScratchDirectory() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string path =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/meridox-pages.XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) fail("cannot make a scratch directory in " + path);
    return path;
  }

  void removeScratchDirectory(const std::string& path) override {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }

  std::unique_ptr<Lock> lockFile(const std::string& path, std::chrono::milliseconds wait) override {
    Descriptor fd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (fd.get() < 0 && errno == ELOOP) fail(path + " is a symbolic link, which is not followed");
    if (fd.get() < 0) fail("cannot open the lock file " + path);
    const struct stat st = ownPlainFile(fd.get(), path);
    // Whoever may open it may hold a read lock on it, which keeps ours out.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) {
      fail("cannot make " + path + " private");
    }
    return takeLock(std::move(fd), path, wait);
  }

  std::unique_ptr<Lock> lockOpenFile(OpenFile& file, std::chrono::milliseconds wait) override {
    auto& open = dynamic_cast<PosixOpenFile&>(file);
    char self[64];
    kernel::reopenName(open.fd(), self, sizeof self);
    // The same file, wherever its names went, for writing: one that others
    // may only read is one they cannot lock.
    Descriptor fd(::open(self, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) fail("cannot open " + open.path() + " to lock it");
    ownPlainFile(fd.get(), open.path());
    return takeLock(std::move(fd), open.path(), wait);
  }

  bool names(const std::string& path, OpenFile& file) override {
    auto& open = dynamic_cast<PosixOpenFile&>(file);
    struct stat named {};
    struct stat held {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(open.fd(), &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  }

  std::string lockText(const Lock& lock) override {
    const FileLock& file = fileLockOf(lock);
    std::string text(4096, '\0');
    text.resize(preadSome(file.fd(), text.data(), text.size(), 0, file.path()));
    return text;
  }

  void setLockText(const Lock& lock, std::string_view text) override {
    const FileLock& file = fileLockOf(lock);
    if (const int error = writeAllAt(file.fd(), text, 0))
      fail("cannot write " + file.path(), error);
    if (::ftruncate(file.fd(), static_cast<off_t>(text.size())) != 0 || ::fsync(file.fd()) != 0) {
      fail("cannot write " + file.path());
    }
  }

  void holdTerminations() override {
    struct sigaction hold {};
    hold.sa_handler = holdTermination;  // no SA_RESTART: a wait must end
    sigemptyset(&hold.sa_mask);
    for (int signal : kPassedSignals) ::sigaction(signal, &hold, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    sigset_t passed;
    sigemptyset(&passed);
    for (int signal : kPassedSignals) sigaddset(&passed, signal);
    ::sigprocmask(SIG_UNBLOCK, &passed, nullptr);
  }

  int heldTermination() override { return heldSignal; }

  unsigned userId() override { return static_cast<unsigned>(::geteuid()); }

  std::string userName(unsigned uid) override { return nameOfUser(static_cast<uid_t>(uid)); }

  void becomeUser(unsigned uid) override {
    if (::geteuid() != 0) fail("only root takes another user's identity", EPERM);
    const std::optional<UserEntry> user = userEntry(static_cast<uid_t>(uid));
    if (!user) fail("the user " + std::to_string(uid) + " is not in the user database", ENOENT);
    const uid_t id = static_cast<uid_t>(uid);
    if (::initgroups(user->name.c_str(), user->group) != 0) {
      fail("cannot take the groups of " + user->name);
    }
    if (::setresgid(user->group, user->group, user->group) != 0) {
      fail("cannot take the group of " + user->name);
    }
    if (::setresuid(id, id, id) != 0) fail("cannot become " + user->name);
    uid_t real = 0, effective = 0, saved = 0;
    if (::getresuid(&real, &effective, &saved) != 0 || real != id || effective != id ||
        saved != id ||
        (id != 0 && ::setresuid(static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1)) == 0)) {
      fail("could not give up root for " + user->name, EPERM);
    }
    if (::setenv("HOME", user->home.c_str(), 1) != 0 ||
        ::setenv("USER", user->name.c_str(), 1) != 0 ||
        ::setenv("LOGNAME", user->name.c_str(), 1) != 0) {
      fail("cannot set the environment of " + user->name);
    }
  }

  std::string findProgram(const std::string& name) override {
    if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
    return onPath(name);
  }

  ProgramEnd runProgram(const ProgramStart& start) override;

  std::string programDirectory() override {
    const std::string full = kernel::runningProgram();
    if (full.empty()) fail("cannot find this program's directory");
    return full.substr(0, full.rfind('/'));
  }

  std::string currentDirectory() override {
    std::error_code error;
    std::string cwd = std::filesystem::current_path(error).string();
    if (error) fail("cannot find the current directory", error.value());
    return cwd;
  }

  bool hasEnvironment(const std::string& name) override {
    return std::getenv(name.c_str()) != nullptr;
  }

  std::optional<std::string> environmentValue(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::vector<std::string> namesIn(const std::string& path) override {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  bool programRuns(const std::string& name) override;

  ServiceAnswer askService(const std::string& hostName, const std::string& port,
                           std::string_view farewell, std::chrono::milliseconds wait) override;

  long long secondsNow() override { return static_cast<long long>(std::time(nullptr)); }

  void log(std::string_view ident, std::string_view line, bool error) override {
    const std::string name(ident);
    openSystemLog(name);
    ::syslog(error ? LOG_ERR : LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data());
    const std::string text = name + ": " + std::string(line) + "\n";
    try {
      writeOrFail(STDERR_FILENO, text, "standard error");
    } catch (const std::system_error&) {
      // The system log has it; a closed standard error loses nothing more.
    }
  }
};

// One read of the program's output, passed on where asked, its last
// `start.keepBytes` kept: the bytes read, 0 at its end, -1 when none waits.
ssize_t readSome(const ProgramStart& start, int output, ProgramEnd& end) {
  char buffer[4096];
  const ssize_t n = retryInterrupted([&] { return ::read(output, buffer, sizeof buffer); });
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
  if (n <= 0) return 0;
  if (start.passOutputOn) {
    try {
      writeOrFail(STDOUT_FILENO, std::string_view(buffer, static_cast<std::size_t>(n)), "output");
    } catch (const std::system_error&) {
      // Our reader has gone; the text is still kept below.
    }
  }
  end.output.append(buffer, static_cast<std::size_t>(n));
  if (end.output.size() > start.keepBytes) {
    end.output.erase(0, end.output.size() - start.keepBytes);
  }
  return n;
}

int untilNext(Clock::time_point next) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return left < 1 ? 1 : static_cast<int>(std::min<long long>(left, 60000));
}

// Writes what is left of the program's input as far as its pipe takes it;
// the pipe is closed once it is all written, or the program will read no more.
void feedInput(Descriptor& input, std::string_view& left) {
  while (!left.empty()) {
    const ssize_t n =
        retryInterrupted([&] { return ::write(input.get(), left.data(), left.size()); });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) break;  // EPIPE: it closed its input
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  input.reset();
}

// Reads the program's output, and writes its input, until it has ended,
// ending its group when it outlasts its bound; returns its wait status.
int awaitEnd(const ProgramStart& start, pid_t child, int output, int wake, Descriptor& input,
             ProgramEnd& end) {
  const bool bounded = start.timeLimit.count() > 0;
  Clock::time_point next = Clock::now() + start.timeLimit;
  int stopSignal = SIGTERM;
  bool outputOpen = true;
  std::string_view left = start.input ? std::string_view(*start.input) : std::string_view();
  if (input.get() >= 0) feedInput(input, left);
  int status = 0;
  for (;;) {
    const pid_t got = interruptedAsNone([&] { return ::waitpid(child, &status, WNOHANG); });
    if (got == child) break;
    if (got < 0) fail("cannot wait for " + start.argv.front());
    int timeout = -1;
    if (bounded && stopSignal != 0) {
      if (Clock::now() >= next) {
        end.timedOut = true;
        ::kill(-child, stopSignal);
        ::kill(child, stopSignal);
        stopSignal = stopSignal == SIGTERM ? SIGKILL : 0;
        next = Clock::now() + kKillGrace;
      }
      if (stopSignal != 0) timeout = untilNext(next);
    }
    // A closed output is no longer waited on: the input is then the second.
    pollfd fds[3] = {{wake, POLLIN, 0}, {output, POLLIN, 0}, {input.get(), POLLOUT, 0}};
    if (!outputOpen) fds[1] = fds[2];
    const nfds_t watched = 1 + (outputOpen ? 1 : 0) + (input.get() >= 0 ? 1 : 0);
    const int ready = interruptedAsNone([&] { return ::poll(fds, watched, timeout); });
    if (ready < 0) fail("cannot wait for " + start.argv.front());
    if (ready <= 0) continue;
    if (fds[0].revents != 0) {
      char drained[64];
      while (::read(wake, drained, sizeof drained) > 0) {
      }
    }
    for (nfds_t i = 1; i < watched; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == output && outputOpen) {
        outputOpen = readSome(start, output, end) != 0;
      } else if (fds[i].fd == input.get()) {
        feedInput(input, left);
      }
    }
  }
  // What it left in the pipe is kept; a child of its may hold the pipe open
  // for ever, and is not waited for.
  for (int i = 0; outputOpen && i < kLastReads; ++i) {
    if (readSome(start, output, end) <= 0) break;
  }
  return status;
}

ProgramEnd PosixFaxHost::runProgram(const ProgramStart& start) {
  int output[2];
  int wake[2];
  if (::pipe2(output, O_CLOEXEC) != 0) fail("cannot make a pipe");
  Descriptor readOutput(output[0]);
  Descriptor writeOutput(output[1]);
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) fail("cannot make a pipe");
  Descriptor readWake(wake[0]);
  Descriptor writeWake(wake[1]);
  if (::fcntl(readOutput.get(), F_SETFL, O_NONBLOCK) != 0) fail("cannot make a pipe");
  int input[2] = {-1, -1};
  if (start.input && ::pipe2(input, O_CLOEXEC) != 0) fail("cannot make a pipe");
  Descriptor readInput(input[0]);
  Descriptor writeInput(input[1]);
  if (start.input && ::fcntl(writeInput.get(), F_SETFL, O_NONBLOCK) != 0) {
    fail("cannot make a pipe");
  }
  ProgramLaunch launch;
  if (start.sharedLock != nullptr) {
    const auto* lock = dynamic_cast<const FileLock*>(start.sharedLock);
    if (lock == nullptr) fail("a lock that is no file lock cannot be shared", EINVAL);
    launch.kept = lock->fd();
  }
  launch.argv = start.argv;
  launch.searchPath = true;
  launch.shellRunsUnknownFormats = true;
  if (readInput.get() >= 0) launch.moves.emplace_back(readInput.get(), STDIN_FILENO);
  launch.inputFromNull = readInput.get() < 0 && start.detached;
  launch.moves.emplace_back(writeOutput.get(), STDOUT_FILENO);
  launch.moves.emplace_back(writeOutput.get(), STDERR_FILENO);
  launch.directory = start.directory;
  const bool ownGroup = start.detached || start.timeLimit.count() > 0;
  launch.group = start.detached ? ProgramLaunch::Group::kOwnSession
                 : ownGroup     ? ProgramLaunch::Group::kOwnGroup
                                : ProgramLaunch::Group::kOurs;
  launch.defaultSignals.assign(std::begin(kPassedSignals), std::end(kPassedSignals));
  launch.defaultSignals.push_back(SIGPIPE);
  launch.defaultSignals.push_back(SIGCHLD);

  RunSignals signals(writeWake.get());
  launch.mask = signals.callerMask();
  const LaunchResult started = startProgram(launch);
  if (started.pid < 0 && !started.execFailed) {
    fail("cannot start " + start.argv.front(), started.error);
  }
  ProgramEnd end;
  if (started.pid < 0) {
    end.started = false;
    end.output = errorText(started.error);
    return end;
  }
  const pid_t child = started.pid;
  // Set from here too, so that a signal for the group finds it at once.
  if (ownGroup && !start.detached) ::setpgid(child, child);
  // A detached program is passed signals alone: what it starts is its own.
  signals.passTo(ownGroup && !start.detached ? -child : child);
  writeOutput.reset();
  readInput.reset();

  const int status = awaitEnd(start, child, readOutput.get(), readWake.get(), writeInput, end);
  end.started = true;
  if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

// The first `count` words of a process's command line.
std::vector<std::string> commandWords(const std::string& proc, std::size_t count) {
  std::ifstream in(proc + "/cmdline", std::ios::binary);
  std::vector<std::string> words;
  std::string word;
  while (words.size() < count && std::getline(in, word, '\0')) words.push_back(word);
  return words;
}

// An ended process not yet reaped keeps its name, but runs no more.
bool hasEnded(const std::string& proc) {
  std::string stat;
  std::getline(std::ifstream(proc + "/stat"), stat);
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

bool PosixFaxHost::programRuns(const std::string& name) {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (hasEnded(it->path().string())) continue;
    std::string comm;
    std::getline(std::ifstream(it->path() / "comm"), comm);
    if (comm == name.substr(0, 15)) return true;
    // A script's interpreter runs with the script as its first argument.
    for (const std::string& word : commandWords(it->path().string(), 2)) {
      if (nameOf(word) == name) return true;
    }
  }
  return false;
}

// Waits for `fd` to be ready for `events` until `deadline`; false when it was not.
bool readyBy(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const int left = untilNext(deadline);
    if (Clock::now() >= deadline) return false;
    pollfd ready{fd, events, 0};
    const int n = interruptedAsNone([&] { return ::poll(&ready, 1, left); });
    if (n > 0) return true;
    if (n < 0) return false;
  }
}

// A connected socket to one of `addresses`, or -1 with `problem` set.
int connectTo(const addrinfo* addresses, Clock::time_point deadline, std::string& problem) {
  for (const addrinfo* at = addresses; at != nullptr; at = at->ai_next) {
    Descriptor fd(
        ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol));
    if (fd.get() < 0) {
      problem = errorText(errno);
      continue;
    }
    if (::connect(fd.get(), at->ai_addr, at->ai_addrlen) == 0) return fd.release();
    if (errno != EINPROGRESS) {
      problem = errorText(errno);
      continue;
    }
    if (!readyBy(fd.get(), POLLOUT, deadline)) {
      problem = "no connection within the wait";
      continue;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
      return fd.release();
    }
    problem = errorText(error != 0 ? error : errno);
  }
  return -1;
}

ServiceAnswer PosixFaxHost::askService(const std::string& hostName, const std::string& port,
                                       std::string_view farewell, std::chrono::milliseconds wait) {
  const Clock::time_point deadline = Clock::now() + wait;
  ServiceAnswer answer;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  const int found = ::getaddrinfo(hostName.c_str(), port.c_str(), &hints, &addresses);
  if (found != 0) {
    answer.problem = "the name cannot be resolved: " +
                     (found == EAI_SYSTEM ? errorText(errno) : std::string(::gai_strerror(found)));
    return answer;
  }
  const Descriptor fd(connectTo(addresses, deadline, answer.problem));
  ::freeaddrinfo(addresses);
  if (fd.get() < 0) return answer;
  answer.reached = true;
  answer.problem.clear();
  // Reply lines as such servers write them: "220-..." goes on, "220 ..." ends.
  constexpr std::size_t kMostGreeting = 4096;
  std::string text;
  std::size_t lineStart = 0;
  while (answer.greeting.empty() && answer.problem.empty()) {
    for (std::size_t end; (end = text.find('\n', lineStart)) != std::string::npos;) {
      std::string line = text.substr(lineStart, end - lineStart);
      lineStart = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() >= 3 && line.find_first_not_of("0123456789") == 3 &&
          (line.size() == 3 || line[3] == ' ')) {
        answer.greeting = line;
        break;
      }
    }
    if (!answer.greeting.empty()) break;
    if (text.size() >= kMostGreeting) {
      answer.problem = "its greeting does not end";
    } else if (!readyBy(fd.get(), POLLIN, deadline)) {
      answer.problem = "it said nothing within the wait";
    } else {
      char buffer[512];
      const ssize_t n =
          retryInterrupted([&] { return ::recv(fd.get(), buffer, sizeof buffer, 0); });
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        answer.problem = "it closed the connection without a greeting";
      } else if (n < 0 && errno != EAGAIN) {
        answer.problem = errorText(errno);
      }
    }
  }
  // What it did say, to be shown.
  if (answer.greeting.empty()) answer.greeting = text.substr(0, text.find_first_of("\r\n"));
  // MSG_NOSIGNAL: one that has gone must not end us.
  if (!farewell.empty()) ::send(fd.get(), farewell.data(), farewell.size(), MSG_NOSIGNAL);
  ::shutdown(fd.get(), SHUT_WR);
  // Its last reply, briefly, so that it sees us go rather than a reset.
  const Clock::time_point bye = std::min(deadline, Clock::now() + std::chrono::milliseconds(500));
  char drained[256];
  while (readyBy(fd.get(), POLLIN, bye) && ::recv(fd.get(), drained, sizeof drained, 0) > 0) {
  }
  return answer;
}

}  // namespace

FaxHost& hostFaxHost() {
  static PosixFaxHost host;
  return host;
}

}  // namespace meridox
