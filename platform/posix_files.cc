#include "platform/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/posix_signals.h"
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

[[noreturn]] void raiseErrno(FileOperation operation, const std::string& path = {}) {
  raiseError(runErrorOf(errno, operation, path));
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

namespace posix_rules {

bool readOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

int readRefusal(const struct stat& opened) {
  return S_ISDIR(opened.st_mode) ? err::kPathFileAccessError : 0;
}

int appendRefusal(const struct stat& opened) {
  return S_ISREG(opened.st_mode) && readOnly(opened) ? err::kPathFileAccessError : 0;
}

int createRefusal(const struct stat& opened) {
  if (!S_ISREG(opened.st_mode) || readOnly(opened)) return err::kPathFileAccessError;
  return opened.st_nlink > 1 ? err::kPathFileAccessError : 0;
}

int enterRefusal(std::string_view path) { return path.empty() ? err::kPathNotFound : 0; }

bool deletable(const struct stat& entry) { return !S_ISDIR(entry.st_mode); }

int deleteRefusal(const struct stat& entry) {
  return !S_ISLNK(entry.st_mode) && readOnly(entry) ? err::kPathFileAccessError : 0;
}

}  // namespace posix_rules

int runErrorOf(int error, FileOperation operation, const std::string& path) {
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
      return isDirectory(posix_names::directoryOf(path)) ? err::kFileNotFound : err::kPathNotFound;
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

namespace {

int openRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// How long a wait sleeps between looks at the break: a break that lands just
// before a blocking call would otherwise be noticed only when the call ends.
constexpr int kBreakLookMs = 20;

// Waits for an exclusive lock on `fd`; returns 0 or the errno of the failure.
// A break ends the wait with BreakRequested, unless the run is already
// stopping for it.
int lockWaiting(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    stopWaitingOnBreak();
    ::poll(nullptr, 0, kBreakLookMs);
  }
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

  int fd() const { return fd_; }

  struct stat status() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) raiseError(err::kDeviceIoError);
    return st;
  }

  void track(std::shared_ptr<OpenFileRegistry> registry, const struct stat& st, bool locked) {
    registry_ = std::move(registry);
    id_ = {st.st_dev, st.st_ino};
    registry_->add(id_);
    locked_ = locked;
  }

  // Returns 0 or the errno of close; the descriptor is gone either way.
  int release() {
    if (fd_ < 0) return 0;
    // Unlocking explicitly also frees the lock for a forked copy of the fd.
    if (locked_) ::flock(fd_, LOCK_UN);
    const int result = ::close(fd_);
    const int error = result == 0 || errno == EINTR ? 0 : errno;
    fd_ = -1;
    if (registry_) registry_->remove(id_);
    registry_.reset();
    return error;
  }

 private:
  int fd_;
  bool locked_ = false;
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
      if (stream_) stopWaitingOnBreak();
      const ssize_t n = ::read(handle_.fd(), buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd readable{handle_.fd(), POLLIN, 0};
        ::poll(&readable, 1, kBreakLookMs);
      } else if (errno != EINTR) {
        raiseError(err::kDeviceIoError);
      }
    }
  }

 private:
  Handle handle_;
  bool stream_ = false;
};

std::uint64_t sizeOf(int fd) {
  if (fd < 0) raiseError(err::kBadFileNameOrNumber);
  struct stat st;
  if (::fstat(fd, &st) != 0) raiseError(err::kDeviceIoError);
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t readAtOffset(int fd, std::uint64_t offset, char* buffer, std::size_t size) {
  if (fd < 0) raiseError(err::kBadFileNameOrNumber);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      raiseError(err::kDeviceIoError);
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void writeAtOffset(int fd, std::uint64_t offset, std::string_view bytes) {
  if (fd < 0) raiseError(err::kBadFileNameOrNumber);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      raiseErrno(FileOperation::kWrite);
    }
    // A write that takes nothing and reports nothing has no room left.
    if (n == 0) raiseError(err::kDiskFull);
    done += static_cast<std::size_t>(n);
  }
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
  void close() override {
    if (const int error = handle_.release(); error != 0) {
      raiseError(runErrorOf(error, FileOperation::kWrite));
    }
  }

 private:
  Handle handle_;
};

// The descriptor of an append file under its lock; the lock goes with it.
class HeldFile final : public OutputFile {
 public:
  explicit HeldFile(int fd) : fd_(fd) {}
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() override { close(); }

  std::uint64_t size() override { return sizeOf(fd_); }
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    return readAtOffset(fd_, offset, buffer, size);
  }
  void writeAt(std::uint64_t offset, std::string_view bytes) override {
    writeAtOffset(fd_, offset, bytes);
  }
  void close() override {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    fd_ = -1;
  }

 private:
  int fd_;
};

class PosixAppendFile final : public AppendFile {
 public:
  explicit PosixAppendFile(int fd) : handle_(fd) {}
  Handle& handle() { return handle_; }

  std::unique_ptr<OutputFile> hold() override {
    if (handle_.fd() < 0) raiseError(err::kBadFileNameOrNumber);
    if (lockWaiting(handle_.fd()) != 0) raiseError(err::kDeviceIoError);
    return std::make_unique<HeldFile>(handle_.fd());
  }
  void close() override {
    if (const int error = handle_.release(); error != 0)
      raiseError(runErrorOf(error, FileOperation::kWrite));
  }

 private:
  Handle handle_;
};

// Where the directory cannot be opened for the lock, a run goes on alone.
class NoLock final : public Lock {};

class DirectoryLock final : public Lock {
 public:
  explicit DirectoryLock(int fd) : fd_(fd) {}
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock() override {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }

 private:
  int fd_;
};

}  // namespace

PosixFileSystem::PosixFileSystem() : registry_(std::make_shared<OpenFileRegistry>()) {}

void PosixFileSystem::checkName(const std::string& path) {
  if (path.empty()) raiseError(err::kBadFileNameOrNumber);
  if (hasWildcards(path)) raiseError(err::kBadFileName);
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
  file->handle().track(registry_, st, false);
  return file;
}

std::unique_ptr<AppendFile> PosixFileSystem::openForAppend(const std::string& path) {
  checkName(path);
  const int fd = openRetrying(path, kAppendOpenFlags, kCreateMode);
  if (fd < 0) raiseErrno(FileOperation::kCreate, path);
  auto file = std::make_unique<PosixAppendFile>(fd);
  const struct stat st = file->handle().status();
  if (const int refusal = posix_rules::appendRefusal(st)) raiseError(refusal);
  // Not locked here: the lock is taken for each record (AppendFile::hold).
  file->handle().track(registry_, st, false);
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
  while (st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    if (errno != EINTR) raiseErrno(FileOperation::kCreate);
  }
  if (clearNonBlocking(fd) != 0) raiseError(err::kDeviceIoError);
  file->handle().track(registry_, st, false);
  return file;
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

std::unique_ptr<Lock> PosixFileSystem::lockCurrentDirectory() {
  const int fd = openRetrying(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that may be searched but not listed cannot be opened for the
  // lock, yet a run works there as a single run would.
  if (fd < 0 && errno == EACCES) return std::make_unique<NoLock>();
  if (fd < 0) raiseErrno(FileOperation::kOpenForReading, ".");
  auto lock = std::make_unique<DirectoryLock>(fd);
  if (lockWaiting(fd) != 0) raiseError(err::kDeviceIoError);
  return lock;
}

}  // namespace meridox
