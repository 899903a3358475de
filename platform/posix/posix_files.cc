#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "platform/kernel.h"
#include "platform/posix/posix_signals.h"
#include "platform/run_error.h"
#include "platform/wildcards.h"

namespace meridox {

void OpenFileRegistry::remove(Identity id) {
  auto it = std::find(open_.begin(), open_.end(), id);
  if (it == open_.end()) return;
  *it = open_.back();
  open_.pop_back();
}

bool OpenFileRegistry::holds(Identity id) const {
  return std::find(open_.begin(), open_.end(), id) != open_.end();
}

namespace {

[[noreturn]] void raiseError(int number) { throw RunError(number); }

[[noreturn]] void raiseErrno(FileOperation operation, const std::string& path = {},
                             int from = AT_FDCWD) {
  raiseError(runErrorOf(errno, operation, path, from));
}

bool isDirectory(int from, const std::string& path) {
  struct stat st;
  return ::fstatat(from, path.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace posix_names {

std::string directoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string_view lastOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string join(std::string_view dir, std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string joined(dir);
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += path;
  return joined;
}

}  // namespace posix_names

namespace host_names {

char separator() { return '/'; }

std::string parentOf(const std::string& full) { return posix_names::directoryOf(full); }

std::string lastOf(const std::string& full) { return std::string(posix_names::lastOf(full)); }

}  // namespace host_names

namespace posix_rules {

NameRefusal nameRefusal(std::string_view path) {
  if (path.empty()) return {err::kBadFileNameOrNumber, "the name is empty"};
  if (hasWildcards(path)) {
    return {err::kBadFileName, "the name " + std::string(path) +
                                   " holds a wildcard (* or ?): a run opens no file by a "
                                   "pattern"};
  }
  return {};
}

bool readOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

int readRefusal(const struct stat& opened) {
  return S_ISDIR(opened.st_mode) ? err::kPathFileAccessError : 0;
}

int appendRefusal(const struct stat& opened) {
  return S_ISREG(opened.st_mode) && readOnly(opened) ? err::kPathFileAccessError : 0;
}

int createRefusal(const struct stat& opened) {
  if (!S_ISREG(opened.st_mode) || readOnly(opened)) return err::kPathFileAccessError;
  return handOverLockRefusal(opened);
}

int handOverLockRefusal(const struct stat& opened) {
  if (!S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) return err::kPathFileAccessError;
  return opened.st_nlink > 1 ? err::kPathFileAccessError : 0;
}

int enterRefusal(std::string_view path) { return path.empty() ? err::kPathNotFound : 0; }

int overwriteRefusal(bool appendOnly) { return appendOnly ? err::kDeviceIoError : 0; }

bool deletable(const struct stat& entry) { return !S_ISDIR(entry.st_mode); }

int deleteRefusal(const struct stat& entry) {
  return !S_ISLNK(entry.st_mode) && readOnly(entry) ? err::kPathFileAccessError : 0;
}

}  // namespace posix_rules

int runErrorOf(int error, FileOperation operation, const std::string& path, int from) {
  using Op = FileOperation;
  // A failing device or a kernel short of memory reads the same everywhere.
  if (error == EIO || error == ENOMEM) return err::kDeviceIoError;
  switch (operation) {
    case Op::kWrite:
      return error == ENOSPC || error == EDQUOT || error == EFBIG ? err::kDiskFull
                                                                  : err::kDeviceIoError;
    case Op::kChangeDirectory:
      return error == EACCES || error == EPERM ? err::kPathFileAccessError : err::kPathNotFound;
    default:
      break;
  }
  const bool opening = operation != Op::kDelete;
  switch (error) {
    case ENOENT:
      if (!opening) return err::kFileNotFound;
      return isDirectory(from, posix_names::directoryOf(path)) ? err::kFileNotFound
                                                               : err::kPathNotFound;
    case ENOTDIR:
      return opening ? err::kPathNotFound : err::kFileNotFound;
    case ENAMETOOLONG:
      return err::kBadFileName;
    case EMFILE:
    case ENFILE:
      return err::kTooManyFiles;
    case EROFS:
    case ETXTBSY:
      return err::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
      // No room for a new directory entry or inode.
      if (operation == Op::kCreate) return err::kTooManyFiles;
      break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
      return err::kPathFileAccessError;
    default:
      break;
  }
  // A read-open refused for any reason not named above (a socket's ENXIO, say).
  return operation == Op::kOpenForReading ? err::kFileNotFound : err::kPathFileAccessError;
}

std::size_t readAtOffset(int fd, std::uint64_t offset, char* buffer, std::size_t size) {
  if (fd < 0) raiseError(err::kBadFileNameOrNumber);
  const ssize_t n = readFullyAt(fd, buffer, size, static_cast<off_t>(offset));
  if (n < 0) raiseError(err::kDeviceIoError);
  return static_cast<std::size_t>(n);
}

namespace {

int openRetrying(const std::string& path, int flags, mode_t mode = 0) {
  return retryInterrupted([&] { return ::open(path.c_str(), flags, mode); });
}

// How long a wait sleeps between looks at the break: a break that lands just
// before a blocking call would otherwise be noticed only when the call ends.
constexpr int kBreakLookMs = 20;

using SteadyClock = std::chrono::steady_clock;

// What lockWaiting returns where only readers keep the lock out.
constexpr int kKeptByReaders = -1;

// Waits for `lock`; returns 0, ETIMEDOUT once `giveUp` has
// passed, kKeptByReaders at once where `passReaders` says that readers are
// not waited for, or the errno of the failure. Where `onBreak` says so, a
// break ends the wait with BreakRequested, unless the run already stops for
// it.
int lockWaiting(WriteLock& lock, BreakDuringWait onBreak,
                std::optional<SteadyClock::time_point> giveUp = std::nullopt,
                bool passReaders = false) {
  for (;;) {
    const int error = lock.tryTake();
    if (error == 0) return 0;
    if (error != EAGAIN && error != EACCES) return error;
    // Runs take write locks only; a read lock needs no more than the right
    // to read the file.
    if (passReaders && lock.keptByReaders()) return kKeptByReaders;
    if (onBreak == BreakDuringWait::kEndsIt) stopWaitingOnBreak();
    if (giveUp && SteadyClock::now() >= *giveUp) return ETIMEDOUT;
    ::poll(nullptr, 0, kBreakLookMs);
  }
}

// Whether `name`, from the directory `from` and links followed as `follow`
// says, names the file open on `fd`.
bool names(int from, const char* name, int fd, bool follow) {
  struct stat named;
  if (::fstatat(from, name, &named, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
  struct stat open;
  if (::fstat(fd, &open) != 0) return false;
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

int clearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? 0 : errno;
}

// Owns one descriptor and its entry in the registry.
class Handle {
 public:
  explicit Handle(int fd) : fd_(fd) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { release(); }

  int fd() const { return fd_.get(); }
  /// Gives up the descriptor, which is not tracked yet, without closing it.
  int take() { return fd_.release(); }

  struct stat status() const {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) raiseError(err::kDeviceIoError);
    return st;
  }

  void track(std::shared_ptr<OpenFileRegistry> registry, const struct stat& st) {
    registry_ = std::move(registry);
    id_ = {st.st_dev, st.st_ino};
    registry_->add(id_);
  }

  // Closes the descriptor, if any, and tracks `fd`, whose status is `st`,
  // in its place.
  void replace(int fd, const struct stat& st, std::shared_ptr<OpenFileRegistry> registry) {
    release();
    fd_.reset(fd);
    track(std::move(registry), st);
  }

  // Returns 0 or the errno of close; the descriptor is gone either way.
  int release() {
    if (fd_.get() < 0) return 0;
    const int error = fd_.close();
    if (registry_) registry_->remove(id_);
    registry_.reset();
    return error;
  }

 private:
  Descriptor fd_;
  std::shared_ptr<OpenFileRegistry> registry_;
  OpenFileRegistry::Identity id_{};
};

class PosixInputFile final : public InputFile {
 public:
  explicit PosixInputFile(int fd) : handle_(fd) {}
  Handle& handle() { return handle_; }
  /// A FIFO or device, read without blocking: it may never end, or keep the
  /// run waiting, so a break ends the read.
  void readAsStream() { stream_ = true; }

  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      if (stream_ && !readable()) continue;
      const ssize_t n = retryInterrupted([&] { return ::read(handle_.fd(), buffer, size); });
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        raiseError(err::kDeviceIoError);
      }
    }
  }

 private:
  // Waits a moment for bytes or for the end, a break ending the wait. A
  // FIFO opened without blocking reads as ended until a writer comes; poll
  // tells the end only once one came and went, so a late writer is waited
  // for, as a blocking open would wait.
  bool readable() {
    stopWaitingOnBreak();
    pollfd wanted{handle_.fd(), POLLIN, 0};
    return ::poll(&wanted, 1, kBreakLookMs) > 0;
  }

  Handle handle_;
  bool stream_ = false;
};

std::uint64_t sizeOf(int fd) {
  if (fd < 0) raiseError(err::kBadFileNameOrNumber);
  struct stat st;
  if (::fstat(fd, &st) != 0) raiseError(err::kDeviceIoError);
  return static_cast<std::uint64_t>(st.st_size);
}

[[noreturn]] void raiseWriteError(int error) {
  raiseError(runErrorOf(error, FileOperation::kWrite));
}

void writeAtOffset(int fd, std::uint64_t offset, std::string_view bytes) {
  if (fd < 0) raiseError(err::kBadFileNameOrNumber);
  if (const int error = writeAllAt(fd, bytes, static_cast<off_t>(offset))) raiseWriteError(error);
}

// Writes every byte of `bytes` through `fd`, which is open for appending:
// the system puts each write at the end as it stands then.
void appendAll(int fd, std::string_view bytes) {
  if (fd < 0) raiseError(err::kBadFileNameOrNumber);
  if (const int error = writeAll(fd, bytes)) raiseWriteError(error);
}

class PosixOutputFile final : public OutputFile {
 public:
  explicit PosixOutputFile(int fd) : handle_(fd) {}
  Handle& handle() { return handle_; }

  std::uint64_t size() override { return sizeOf(handle_.fd()); }
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    return readAtOffset(handle_.fd(), offset, buffer, size);
  }
  void writeAt(std::uint64_t offset, std::string_view bytes) override {
    writeAtOffset(handle_.fd(), offset, bytes);
  }
  // Opened to be written anywhere.
  void checkOverwrite() override {}
  // Nobody else writes a file made for writing.
  void append(std::string_view bytes) override { writeAt(size(), bytes); }
  void close() override {
    if (const int error = handle_.release(); error != 0) {
      raiseError(runErrorOf(error, FileOperation::kWrite));
    }
  }

 private:
  Handle handle_;
};

// The append flag of `fd` taken off while this lives; 57, or the append-only
// file's refusal, where it cannot be.
class NotAppending {
 public:
  explicit NotAppending(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
    if (flags_ < 0) raiseError(err::kDeviceIoError);
    if (::fcntl(fd_, F_SETFL, flags_ & ~O_APPEND) != 0) {
      raiseError(errno == EPERM ? posix_rules::overwriteRefusal(true) : err::kDeviceIoError);
    }
  }
  NotAppending(const NotAppending&) = delete;
  NotAppending& operator=(const NotAppending&) = delete;
  ~NotAppending() { ::fcntl(fd_, F_SETFL, flags_); }

 private:
  int fd_;
  int flags_;
};

// The descriptor of an append file under its lock; the lock goes with it.
// The descriptor appends: another writer that takes no lock may add at the
// end at any moment, and an append goes after whatever it added.
class LockedFile final : public OutputFile {
 public:
  explicit LockedFile(int fd) : fd_(fd), lock_(fd) {}
  WriteLock& lock() { return lock_; }

  std::uint64_t size() override { return sizeOf(fd_); }
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    return readAtOffset(fd_, offset, buffer, size);
  }
  void writeAt(std::uint64_t offset, std::string_view bytes) override {
    // Linux puts every write through an appending descriptor at the end,
    // offset or not: the flag is off for this write alone.
    const NotAppending again(fd_);
    writeAtOffset(fd_, offset, bytes);
  }
  // The kernel refuses to take the append flag off for a file it lets only
  // grow: asked as the write asks it.
  void checkOverwrite() override { const NotAppending asked(fd_); }
  void append(std::string_view bytes) override { appendAll(fd_, bytes); }
  void close() override {
    if (fd_ < 0) return;
    lock_.release();
    fd_ = -1;
  }

 private:
  int fd_;
  WriteLock lock_;
};

// Opens the log `path` from the directory `from` for appending, creating it
// when missing, with the layer's refusals. The descriptor is not tracked yet.
int openLog(int from, const std::string& path, struct stat& st) {
  const int fd =
      retryInterrupted([&] { return ::openat(from, path.c_str(), kAppendOpenFlags, kCreateMode); });
  if (fd < 0) raiseErrno(FileOperation::kCreate, path, from);
  Handle log(fd);
  st = log.status();
  if (const int refusal = posix_rules::appendRefusal(st)) raiseError(refusal);
  return log.take();
}

class PosixAppendFile final : public AppendFile {
 public:
  // `from` is the directory a relative `path` is resolved from; it owns it.
  PosixAppendFile(std::shared_ptr<OpenFileRegistry> registry, std::string path, int from)
      : registry_(std::move(registry)), path_(std::move(path)), from_(from) {}
  PosixAppendFile(const PosixAppendFile&) = delete;
  PosixAppendFile& operator=(const PosixAppendFile&) = delete;
  ~PosixAppendFile() override { forgetDirectory(); }
  int from() const { return from_.get() >= 0 ? from_.get() : AT_FDCWD; }

  std::unique_ptr<OutputFile> lock(BreakDuringWait onBreak) override {
    if (handle_.fd() < 0) raiseError(err::kBadFileNameOrNumber);
    const auto giveUp = SteadyClock::now() + std::chrono::seconds(kLockWaitSeconds);
    for (;;) {
      auto locked = std::make_unique<LockedFile>(handle_.fd());
      // A read lock is no writer's: whoever may only read the log must not
      // cost a fax its record. The record then goes in without the lock, in
      // one append as always, and no run can hold the lock meanwhile.
      const int error = lockWaiting(locked->lock(), onBreak, giveUp, true);
      if (error != 0 && error != kKeptByReaders) {
        raiseError(error == ETIMEDOUT ? err::kPermissionDenied : err::kDeviceIoError);
      }
      if (isNamed()) return locked;
      // Deleted, renamed away (a rotation) or replaced while it was open.
      locked.reset();
      open();
      if (SteadyClock::now() >= giveUp) raiseError(err::kPermissionDenied);
    }
  }
  // Opens the name, in place of the file open now if there is one.
  void open() {
    struct stat st;
    const int fd = openLog(from(), path_, st);
    handle_.replace(fd, st, registry_);
  }
  void close() override {
    forgetDirectory();
    if (const int error = handle_.release(); error != 0)
      raiseError(runErrorOf(error, FileOperation::kWrite));
  }

 private:
  void forgetDirectory() { from_.reset(); }
  // Whether the name still names the open file, links followed as the open
  // follows them.
  bool isNamed() { return names(from(), path_.c_str(), handle_.fd(), true); }

  Handle handle_{-1};
  std::shared_ptr<OpenFileRegistry> registry_;
  std::string path_;
  Descriptor from_;
};

// Where no lock file can be made, a run goes on alone.
class NoLock final : public Lock {};

class DirectoryLock final : public Lock {
 public:
  explicit DirectoryLock(int fd) : fd_(fd), lock_(fd) {}
  WriteLock& lock() { return lock_; }

 private:
  // Declared first, closed last: the lock goes before its descriptor.
  Descriptor fd_;
  WriteLock lock_;
};

// The directory itself, so that it is found again even when renamed.
class PosixDirectoryMark final : public DirectoryMark {
 public:
  explicit PosixDirectoryMark(int fd) : fd_(fd) {}
  int fd() const { return fd_.get(); }

 private:
  Descriptor fd_;
};

}  // namespace

PosixFileSystem::PosixFileSystem() : registry_(std::make_shared<OpenFileRegistry>()) {}

void PosixFileSystem::checkName(const std::string& path) {
  if (const int refusal = posix_rules::nameRefusal(path).number) raiseError(refusal);
}

std::unique_ptr<InputFile> PosixFileSystem::openForReading(const std::string& path,
                                                           Sharing /*sharing*/) {
  // Every sharing mode is a plain open: POSIX readers never lock writers out.
  checkName(path);
  // Non-blocking, so that a FIFO cannot hang the open; a FIFO or device
  // stays so, and its reads wait in steps that a break can end.
  const int fd = openRetrying(path, kReadOpenFlags);
  if (fd < 0) raiseErrno(FileOperation::kOpenForReading, path);
  auto file = std::make_unique<PosixInputFile>(fd);
  const struct stat st = file->handle().status();
  if (const int refusal = posix_rules::readRefusal(st)) raiseError(refusal);
  if (!S_ISREG(st.st_mode)) {
    file->readAsStream();
  } else if (clearNonBlocking(fd) != 0) {
    raiseError(err::kDeviceIoError);
  }
  file->handle().track(registry_, st);
  return file;
}

std::unique_ptr<AppendFile> PosixFileSystem::openForAppend(const std::string& path) {
  checkName(path);
  // A relative name goes on naming what it names from here, whatever
  // directory is current when a record is written.
  int from = -1;
  if (path.front() != '/') {
    from = openRetrying(".", kernel::kPlaceFlags | O_DIRECTORY | O_CLOEXEC);
    if (from < 0) raiseErrno(FileOperation::kCreate);
  }
  auto file = std::make_unique<PosixAppendFile>(registry_, path, from);
  // Not locked here: the lock is taken for each record (AppendFile::lock).
  file->open();
  return file;
}

std::unique_ptr<OutputFile> PosixFileSystem::createForWriting(const std::string& path) {
  checkName(path);
  // No O_TRUNC: a file that must be refused stays as it was.
  const int fd = openRetrying(path, kCreateOpenFlags, kCreateMode);
  if (fd < 0) raiseErrno(FileOperation::kCreate, path);
  auto file = std::make_unique<PosixOutputFile>(fd);
  const struct stat st = file->handle().status();
  if (const int refusal = posix_rules::createRefusal(st)) raiseError(refusal);
  // ext4 makes the close and the later unlink of a truncated file wait for
  // its data: a file just created empty is left alone.
  if (st.st_size > 0 && retryInterrupted([fd] { return ::ftruncate(fd, 0); }) != 0) {
    raiseErrno(FileOperation::kCreate);
  }
  if (clearNonBlocking(fd) != 0) raiseError(err::kDeviceIoError);
  file->handle().track(registry_, st);
  keepWritten(path, fd);
  return file;
}

void PosixFileSystem::Written::forget() {
  fd.reset();
  error = ENOENT;
  path.clear();
}

void PosixFileSystem::keepWritten(const std::string& path, int fd) {
  written_.forget();
  struct stat here;
  if (::stat(".", &here) != 0) return;
  // Opened anew through the descriptor, not the name: the very file, for
  // reading only, whatever anyone who may write the directory does to the
  // name from now on.
  char name[32];
  kernel::reopenName(fd, name, sizeof name);
  const int reading = openRetrying(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  written_.error = reading < 0 ? errno : 0;
  written_.fd.reset(reading);
  written_.path = path;
  written_.directoryDevice = here.st_dev;
  written_.directoryInode = here.st_ino;
}

int PosixFileSystem::takeWritten(const std::string& path) {
  struct stat here;
  const bool same = !written_.path.empty() && written_.path == path && ::stat(".", &here) == 0 &&
                    here.st_dev == written_.directoryDevice &&
                    here.st_ino == written_.directoryInode;
  const int error = same ? written_.error : ENOENT;
  const int fd = same ? written_.fd.release() : -1;
  if (same) written_.forget();
  errno = error;
  return fd;
}

namespace {

// A name without wildcards matches only itself, so one lstat stands in for
// reading the whole directory.
void findNamedFile(const std::string& path, std::string_view last,
                   std::vector<DeletionMatches::File>& found) {
  // A leading dot hides a file from wildcards only; "." and ".." name no file.
  if (last.empty() || last == "." || last == "..") return;
  DeletionMatches::File file{path, {}};
  if (::fstatat(AT_FDCWD, path.c_str(), &file.status, AT_SYMLINK_NOFOLLOW) != 0) {
    raiseErrno(FileOperation::kDelete);
  }
  if (posix_rules::deletable(file.status)) found.push_back(std::move(file));
}

void findMatchingFiles(int dirFd, DIR* dir, std::string_view last,
                       std::vector<DeletionMatches::File>& found) {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) raiseError(err::kDeviceIoError);
      return;
    }
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.' || !matchesWildcards(last, name)) continue;
    DeletionMatches::File file{std::string(name), {}};
    if (::fstatat(dirFd, entry->d_name, &file.status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      raiseError(err::kPathFileAccessError);
    }
    if (posix_rules::deletable(file.status)) found.push_back(std::move(file));
  }
}

}  // namespace

DeletionMatches::DeletionMatches(const std::string& pattern) : dir_(nullptr, ::closedir) {
  const std::string_view last = posix_names::lastOf(pattern);
  if (!hasWildcards(last)) {
    findNamedFile(pattern, last, files_);
    return;
  }
  dir_.reset(::opendir(posix_names::directoryOf(pattern).c_str()));
  if (!dir_) raiseErrno(FileOperation::kDelete);
  dirFd_ = ::dirfd(dir_.get());
  findMatchingFiles(dirFd_, dir_.get(), last, files_);
  std::sort(files_.begin(), files_.end(),
            [](const File& a, const File& b) { return a.name < b.name; });
}

void PosixFileSystem::deleteMatching(const std::string& pattern) {
  const DeletionMatches matches(pattern);
  if (matches.files().empty()) raiseError(err::kFileNotFound);
  for (const DeletionMatches::File& f : matches.files()) {
    if (registry_->holds({f.status.st_dev, f.status.st_ino})) raiseError(err::kFileAlreadyOpen);
    if (const int refusal = posix_rules::deleteRefusal(f.status)) raiseError(refusal);
  }
  for (const DeletionMatches::File& f : matches.files()) {
    if (::unlinkat(matches.dirFd(), f.name.c_str(), 0) == 0 || errno == ENOENT) continue;
    raiseErrno(FileOperation::kDelete);
  }
}

void PosixFileSystem::changeDirectory(const std::string& path) {
  if (const int refusal = posix_rules::enterRefusal(path)) raiseError(refusal);
  if (::chdir(path.c_str()) != 0) raiseErrno(FileOperation::kChangeDirectory);
}

std::unique_ptr<DirectoryMark> PosixFileSystem::markCurrentDirectory() {
  const int fd = openRetrying(".", kernel::kPlaceFlags | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) raiseErrno(FileOperation::kOpenForReading, ".");
  return std::make_unique<PosixDirectoryMark>(fd);
}

void PosixFileSystem::returnTo(const DirectoryMark& mark) {
  if (::fchdir(static_cast<const PosixDirectoryMark&>(mark).fd()) != 0) {
    raiseErrno(FileOperation::kChangeDirectory);
  }
}

std::unique_ptr<Lock> PosixFileSystem::lockCurrentDirectory() {
  for (;;) {
    const int fd = openRetrying(kHandOverLockName, kHandOverLockFlags, kHandOverLockMode);
    if (fd < 0) {
      // Where the file cannot be made (a directory this user may not write,
      // no inode left), the job file cannot be made either, and its create
      // says why; a run goes on as a single run would. One that is there is
      // refused as a job file there would be.
      struct stat st;
      const int error = errno;
      if (::fstatat(AT_FDCWD, kHandOverLockName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::make_unique<NoLock>();
      }
      raiseError(runErrorOf(error, FileOperation::kCreate, kHandOverLockName));
    }
    auto lock = std::make_unique<DirectoryLock>(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) raiseError(err::kDeviceIoError);
    if (const int refusal = posix_rules::handOverLockRefusal(st)) raiseError(refusal);
    // Runs hand their jobs over one at a time, however long a job takes.
    if (lockWaiting(lock->lock(), BreakDuringWait::kEndsIt) != 0) raiseError(err::kDeviceIoError);
    // Deleted or replaced while this run waited: the next run locks what
    // the name names, and so must this one.
    if (names(AT_FDCWD, kHandOverLockName, fd, false)) return lock;
  }
}

std::unique_ptr<FileSystem> makeHostFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace meridox
