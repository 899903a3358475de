#include "platform/dos/dos_files.h"

#include <vector>

#include "platform/dos/dos_calls.h"
#include "platform/run_error.h"

namespace meridox::dos {

/// The full names of the files the program holds open, once for each open:
/// a handful at most.
class OpenNames {
 public:
  void add(const std::string& name) { names_.push_back(name); }
  void remove(const std::string& name) {
    for (auto it = names_.begin(); it != names_.end(); ++it) {
      if (*it == name) {
        names_.erase(it);
        return;
      }
    }
  }
  bool holds(const std::string& name) const {
    for (const std::string& open : names_) {
      if (open == name) return true;
    }
    return false;
  }

 private:
  std::vector<std::string> names_;
};

namespace {

constexpr std::uint16_t kReadOnlyAccess = 0x00;
constexpr std::uint16_t kReadWriteAccess = 0x02;
constexpr std::uint16_t kDenyNone = 0x40;
constexpr std::uint8_t kReadOnlyAttribute = 0x01;
// int 21h AH=5Ch: without SHARE, DOS knows no locks.
constexpr std::uint16_t kNoSuchFunction = 1;
constexpr std::uint32_t kTicksPerSecond = 18;
// A long name keeps DOS's own "path not found": its paths hold 64 bytes.
constexpr std::size_t kMostPath = 127;

// Find first and next write here; the 43 bytes that DOS fills.
struct FoundEntry {
  char reserved[21];
  std::uint8_t attributes;
  std::uint16_t time;
  std::uint16_t date;
  std::uint32_t size;
  char name[13];
} __attribute__((packed));
FoundEntry found;

// Find first: ordinary files only where `attributes` is 0. The disk
// transfer area is pointed at `found` each time: EXEC leaves it elsewhere.
Registers findFirst(const std::string& name, std::uint16_t attributes) {
  dosrt::dos({.ax = 0x1A00, .dx = dosrt::offsetOf(&found)});
  return dosrt::dos({.ax = 0x4E00, .cx = attributes, .dx = dosrt::offsetOf(name.c_str())});
}

// A NUL-ended copy of a name for DS:DX.
std::string asciz(const std::string& path) {
  if (path.size() > kMostPath) throw RunError(err::kBadFileName);
  return path;
}

std::uint32_t seekTo(std::uint16_t handle, std::uint8_t from, std::uint32_t offset) {
  Registers r = call(DosCall::kReadWrite, {.ax = static_cast<std::uint16_t>(0x4200 | from),
                                           .bx = handle,
                                           .cx = static_cast<std::uint16_t>(offset >> 16),
                                           .dx = static_cast<std::uint16_t>(offset)});
  return r.ax | static_cast<std::uint32_t>(r.dx) << 16;
}

std::size_t readHandle(std::uint16_t handle, char* buffer, std::size_t size) {
  std::size_t want = size > 0x8000 ? 0x8000 : size;
  Registers r = call(DosCall::kReadWrite, {.ax = 0x3F00,
                                           .bx = handle,
                                           .cx = static_cast<std::uint16_t>(want),
                                           .dx = dosrt::offsetOf(buffer)});
  return r.ax;
}

void writeHandle(std::uint16_t handle, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t want = bytes.size() > 0x8000 ? 0x8000 : bytes.size();
    Registers r = call(DosCall::kReadWrite, {.ax = 0x4000,
                                             .bx = handle,
                                             .cx = static_cast<std::uint16_t>(want),
                                             .dx = dosrt::offsetOf(bytes.data())});
    // A disk that takes fewer bytes than asked is full.
    if (r.ax < want) throw RunError(err::kDiskFull);
    bytes.remove_prefix(r.ax);
  }
}

// A handle and the name it is registered under; closed once.
class OpenHandle {
 public:
  OpenHandle(std::uint16_t handle, OpenNames& names, std::string name)
      : handle_(handle), names_(names), name_(std::move(name)) {
    names_.add(name_);
  }
  // Destroyed on a failure's way: closed without a word.
  ~OpenHandle() {
    if (open_) release();
  }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;

  std::uint16_t get() const { return handle_; }
  bool isOpen() const { return open_; }
  /// Closes and releases it; a failure of the close (the last buffered
  /// bytes not written) is raised after the release.
  void close() {
    if (!open_) return;
    Registers r = release();
    if (r.carry) fail(DosCall::kClose, r);
  }

 private:
  Registers release() {
    open_ = false;
    names_.remove(name_);
    return dosrt::dos({.ax = 0x3E00, .bx = handle_});
  }

  std::uint16_t handle_;
  OpenNames& names_;
  std::string name_;
  bool open_ = true;
};

class Input final : public InputFile {
 public:
  Input(std::uint16_t handle, OpenNames& names, std::string name)
      : handle_(handle, names, std::move(name)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    return readHandle(handle_.get(), buffer, size);
  }

 private:
  OpenHandle handle_;
};

// An output file over an open handle; who closes the handle, and how, is
// the subclass's.
class HandleOutput : public OutputFile {
 public:
  explicit HandleOutput(std::uint16_t handle) : handle_(handle) {}
  std::uint64_t size() override { return seekTo(handle_, 2, 0); }
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    seekTo(handle_, 0, static_cast<std::uint32_t>(offset));
    return readHandle(handle_, buffer, size);
  }
  void writeAt(std::uint64_t offset, std::string_view bytes) override {
    seekTo(handle_, 0, static_cast<std::uint32_t>(offset));
    writeHandle(handle_, bytes);
  }
  // DOS has no file that may only grow: a handle open for writing writes anywhere.
  void checkOverwrite() override {}
  void append(std::string_view bytes) override {
    seekTo(handle_, 2, 0);
    writeHandle(handle_, bytes);
  }

 protected:
  std::uint16_t handle() const { return handle_; }

 private:
  std::uint16_t handle_;
};

class Output final : public HandleOutput {
 public:
  Output(std::uint16_t handle, OpenNames& names, std::string name)
      : HandleOutput(handle), open_(handle, names, std::move(name)) {}
  void close() override { open_.close(); }

 private:
  OpenHandle open_;
};

// The log under its lock: the handle stays the append file's.
class Locked final : public HandleOutput {
 public:
  Locked(std::uint16_t handle, bool locked) : HandleOutput(handle), locked_(locked) {}
  ~Locked() override { unlock(); }
  void close() override { unlock(); }

 private:
  void unlock() {
    if (!locked_) return;
    locked_ = false;
    dosrt::dos({.ax = 0x5C01, .bx = handle(), .si = 0xFFFF, .di = 0xFFFF});
  }

  bool locked_;
};

class Append final : public AppendFile {
 public:
  Append(std::uint16_t handle, OpenNames& names, std::string name)
      : handle_(handle, names, std::move(name)) {}

  std::unique_ptr<OutputFile> lock(BreakDuringWait onBreak) override {
    if (!handle_.isOpen()) throw RunError(err::kBadFileNameOrNumber);
    const std::uint32_t start = dosrt::biosTicks();
    for (;;) {
      Registers r = dosrt::dos({.ax = 0x5C00, .bx = handle_.get(), .si = 0xFFFF, .di = 0xFFFF});
      if (!r.carry) return std::make_unique<Locked>(handle_.get(), true);
      if (r.ax == kNoSuchFunction) return std::make_unique<Locked>(handle_.get(), false);
      std::uint16_t why = extendedError();
      if (why != dos_error::kLockViolation && r.ax != dos_error::kLockViolation) {
        throw RunError(runErrorOf(DosCall::kReadWrite, r.ax, why));
      }
      // Another program holds the log for its record; not for ever.
      if (dosrt::biosTicks() - start >= kLockWaitSeconds * kTicksPerSecond) {
        throw RunError(err::kPermissionDenied);
      }
      if (onBreak == BreakDuringWait::kEndsIt && breakNoted()) throw BreakRequested{};
    }
  }
  void close() override { handle_.close(); }

 private:
  OpenHandle handle_;
};

class NamedDirectory final : public DirectoryMark {
 public:
  explicit NamedDirectory(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class NoLock final : public Lock {};

bool isSeparator(char ch) { return ch == '\\' || ch == '/'; }

// The part of `pattern` up to and with its last separator, or its drive.
std::string directoryPartOf(const std::string& pattern) {
  std::size_t cut = pattern.find_last_of("\\/");
  if (cut != std::string::npos) return pattern.substr(0, cut + 1);
  return pattern.size() >= 2 && pattern[1] == ':' ? pattern.substr(0, 2) : std::string();
}

std::uint16_t openHandle(const std::string& path, std::uint16_t mode) {
  std::string name = asciz(path);
  return call(DosCall::kOpen, {.ax = static_cast<std::uint16_t>(0x3D00 | mode),
                               .dx = dosrt::offsetOf(name.c_str())})
      .ax;
}

}  // namespace

DosFileSystem::DosFileSystem() : open_(std::make_unique<OpenNames>()) {}

DosFileSystem::~DosFileSystem() = default;

void DosFileSystem::checkName(const std::string& path) {
  if (path.empty()) throw RunError(err::kBadFileNameOrNumber);
  if (!driveOfNameExists(path)) throw RunError(err::kDeviceUnavailable);
  const bool drive = path.size() >= 2 && path[1] == ':';
  for (std::size_t i = 0; i < path.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(path[i]);
    if (ch == ':' && i == 1 && drive) continue;
    if (ch < 0x20 ||
        std::string_view("*?\"<>|+,;=[]:").find(static_cast<char>(ch)) != std::string_view::npos) {
      throw RunError(err::kBadFileName);
    }
  }
  if (path.size() > kMostPath) throw RunError(err::kBadFileName);
}

std::unique_ptr<InputFile> DosFileSystem::openForReading(const std::string& path, Sharing sharing) {
  std::uint16_t mode = kReadOnlyAccess;
  if (sharing == Sharing::kDenyNone) {
    if (version() < 0x0300) throw RunError(err::kFeatureUnavailable);
    mode |= kDenyNone;
  }
  std::uint16_t handle = openHandle(path, mode);
  return std::make_unique<Input>(handle, *open_, fullName(path));
}

std::unique_ptr<AppendFile> DosFileSystem::openForAppend(const std::string& path) {
  const std::uint16_t mode = version() >= 0x0300 ? kReadWriteAccess | kDenyNone : kReadWriteAccess;
  std::string name = asciz(path);
  Registers r = dosrt::dos(
      {.ax = static_cast<std::uint16_t>(0x3D00 | mode), .dx = dosrt::offsetOf(name.c_str())});
  if (r.carry && r.ax == dos_error::kFileNotFound) {
    // Created empty, then opened again with the sharing mode asked for.
    Registers made =
        call(DosCall::kCreate, {.ax = 0x3C00, .cx = 0, .dx = dosrt::offsetOf(name.c_str())});
    dosrt::dos({.ax = 0x3E00, .bx = made.ax});
    r = dosrt::dos(
        {.ax = static_cast<std::uint16_t>(0x3D00 | mode), .dx = dosrt::offsetOf(name.c_str())});
  }
  if (r.carry) fail(DosCall::kOpen, r);
  return std::make_unique<Append>(r.ax, *open_, fullName(path));
}

std::unique_ptr<OutputFile> DosFileSystem::createForWriting(const std::string& path) {
  std::string name = asciz(path);
  Registers r = dosrt::dos({.ax = 0x3C00, .cx = 0, .dx = dosrt::offsetOf(name.c_str())});
  if (r.carry) {
    std::uint16_t why = extendedError();
    // DOS says "access denied" for a full directory too: then the file is
    // not there.
    if (r.ax == dos_error::kAccessDenied && why == dos_error::kAccessDenied) {
      Registers look = findFirst(name, 0x07);
      if (look.carry) throw RunError(err::kTooManyFiles);
    }
    throw RunError(runErrorOf(DosCall::kCreate, r.ax, why));
  }
  return std::make_unique<Output>(r.ax, *open_, fullName(path));
}

void DosFileSystem::deleteMatching(const std::string& pattern) {
  if (pattern.empty()) throw RunError(err::kBadFileNameOrNumber);
  if (!driveOfNameExists(pattern)) throw RunError(err::kDeviceUnavailable);
  std::string name = asciz(pattern);
  const std::string directory = directoryPartOf(pattern);
  // Ordinary files only: hidden and system files and directories are not
  // looked at; read-only ones are, and refused.
  Registers r = findFirst(name, 0);
  if (r.carry) fail(DosCall::kDelete, r);
  std::vector<std::string> victims;
  do {
    std::string path = directory + found.name;
    if (open_->holds(fullName(path))) throw RunError(err::kFileAlreadyOpen);
    if (found.attributes & kReadOnlyAttribute) throw RunError(err::kPathFileAccessError);
    victims.push_back(path);
    r = dosrt::dos({.ax = 0x4F00});
  } while (!r.carry);
  // All or nothing: each match was looked at before the first goes.
  for (const std::string& victim : victims) {
    call(DosCall::kDelete, {.ax = 0x4100, .dx = dosrt::offsetOf(victim.c_str())});
  }
}

void DosFileSystem::changeDirectory(const std::string& path) {
  if (path.empty()) throw RunError(err::kPathNotFound);
  std::string name = asciz(path);
  std::size_t root = name.size() >= 2 && name[1] == ':' ? 3 : 1;
  while (name.size() > root && isSeparator(name.back())) name.pop_back();
  call(DosCall::kChangeDirectory, {.ax = 0x3B00, .dx = dosrt::offsetOf(name.c_str())});
}

std::unique_ptr<Lock> DosFileSystem::lockCurrentDirectory() { return std::make_unique<NoLock>(); }

std::unique_ptr<DirectoryMark> DosFileSystem::markCurrentDirectory() {
  return std::make_unique<NamedDirectory>(fullName("."));
}

void DosFileSystem::returnTo(const DirectoryMark& mark) {
  changeDirectory(static_cast<const NamedDirectory&>(mark).name());
}

}  // namespace meridox::dos
