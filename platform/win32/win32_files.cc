#include "platform/win32/win32_files.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/run_error.h"
#include "platform/win32/win32_signals.h"

namespace meridox {

namespace win32_names {

bool isSeparator(char ch) { return ch == '\\' || ch == '/'; }

char upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

char driveOf(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return 0;
  char letter = upper(path[0]);
  return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

bool driveExists(char letter) { return (GetLogicalDrives() >> (letter - 'A')) & 1; }

std::string fullPathOf(const std::string& path) {
  DWORD size = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::string text(size, '\0');
  DWORD got = GetFullPathNameA(path.c_str(), size, text.data(), nullptr);
  text.resize(got < size ? got : 0);
  return text;
}

int directoryErrorNumber(unsigned long error) {
  return error == ERROR_ACCESS_DENIED ? err::kPathFileAccessError : err::kPathNotFound;
}

int openErrorNumber(unsigned long error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return err::kPathNotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return err::kPermissionDenied;
    case ERROR_ACCESS_DENIED:
      return err::kPathFileAccessError;
    case ERROR_TOO_MANY_OPEN_FILES:
      return err::kTooManyFiles;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return err::kDiskFull;
    case ERROR_NOT_READY:
      return err::kDiskNotReady;
    default:
      return err::kFileNotFound;
  }
}

std::string join(const std::string& dir, const std::string& path) {
  if (path.size() >= 3 && driveOf(path) != 0 && isSeparator(path[2])) return path;
  if (!path.empty() && isSeparator(path[0])) {
    if (path.size() > 1 && isSeparator(path[1])) return path;  // a UNC name
    return dir.substr(0, 2) + path;
  }
  if (driveOf(path) != 0) {
    // "D:name" is relative to that drive's own current directory.
    if (driveOf(path) == driveOf(dir)) return join(dir, path.substr(2));
    return fullPathOf(path);
  }
  return dir.empty() || isSeparator(dir.back()) ? dir + path : dir + "\\" + path;
}

std::string normal(const std::string& path) {
  std::string text = fullPathOf(path);
  for (char& ch : text) ch = ch == '/' ? '\\' : ch;
  while (text.size() > 3 && text.back() == '\\') text.pop_back();
  return text;
}

std::string parentOf(const std::string& full) {
  std::size_t cut = full.find_last_of("\\/");
  if (cut == std::string::npos) return full;
  if (cut == 2 && driveOf(full) != 0) return full.substr(0, 3);
  return full.substr(0, cut);
}

std::string lastOf(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string fileKey(const std::string& path) {
  std::string key = fullPathOf(path);
  for (char& ch : key) ch = ch == '/' ? '\\' : upper(ch);
  return key;
}

std::string directoryPartOf(const std::string& pattern) {
  std::size_t cut = pattern.find_last_of("\\/");
  if (cut != std::string::npos) return pattern.substr(0, cut + 1);
  return driveOf(pattern) != 0 ? pattern.substr(0, 2) : std::string();
}

}  // namespace win32_names

namespace host_names {

char separator() { return '\\'; }

std::string parentOf(const std::string& full) {
  return win32_names::parentOf(win32_names::normal(full));
}

std::string lastOf(const std::string& full) { return win32_names::lastOf(full); }

}  // namespace host_names

namespace win32_rules {

// A part of a name, and a whole name, as long as Windows takes them.
constexpr std::size_t kMaxComponent = 255;
constexpr std::size_t kMaxPath = MAX_PATH - 1;

NameRefusal nameRefusal(const std::string& path) {
  using win32_names::driveOf;
  if (path.empty()) return {err::kBadFileNameOrNumber, "the name is empty"};
  const char drive = driveOf(path);
  if (drive != 0 && !win32_names::driveExists(drive)) {
    // Appended, not joined with +: gcc 12 for i686 warns of an overlap in
    // the joined temporaries that is not there.
    std::string why = "the drive ";
    why += drive;
    why.append(": of ").append(path).append(" does not exist");
    return {err::kDeviceUnavailable, why};
  }
  const std::string name = "the name " + path;
  std::size_t component = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(path[i]);
    if (ch < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", ch);
      return {err::kBadFileName,
              name + " holds the control byte " + code + ", which no file name may hold"};
    }
    if (std::strchr("*?<>|\"", ch) != nullptr) {
      return {err::kBadFileName,
              name + " holds " + std::string(1, static_cast<char>(ch)) +
                  (ch == '*' || ch == '?' ? ", a wildcard: a run opens no file by a pattern"
                                          : ", which no file name may hold")};
    }
    if (ch == ':' && !(i == 1 && drive != 0)) {
      return {err::kBadFileName, name + " holds a \":\" that does not follow a drive letter"};
    }
    component = win32_names::isSeparator(path[i]) ? 0 : component + 1;
    if (component > kMaxComponent) {
      return {err::kBadFileName,
              name + " has a part longer than " + std::to_string(kMaxComponent) + " characters"};
    }
  }
  if (path.size() > kMaxPath) {
    return {err::kBadFileName, name + " is " + std::to_string(path.size()) +
                                   " characters long, more than the " + std::to_string(kMaxPath) +
                                   " a name may have"};
  }
  return {};
}

int appendRefusal(unsigned long attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)
             ? err::kPathFileAccessError
             : 0;
}

int createRefusal(unsigned long attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT)
             ? err::kPathFileAccessError
             : 0;
}

int linksRefusal(unsigned long links) { return links > 1 ? err::kPathFileAccessError : 0; }

int addFileRefusal(const std::string& directory) {
  constexpr SECURITY_INFORMATION kWanted =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  GetFileSecurityA(directory.c_str(), kWanted, nullptr, 0, &size);
  if (size == 0) return 0;  // nothing to go by: the create itself tells
  std::vector<char> descriptor(size);
  if (!GetFileSecurityA(directory.c_str(), kWanted, descriptor.data(), size, &size)) return 0;
  HANDLE process = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process)) return 0;
  HANDLE token = nullptr;
  BOOL duplicated = DuplicateToken(process, SecurityImpersonation, &token);
  CloseHandle(process);
  if (!duplicated) return 0;
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges;
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  BOOL asked = AccessCheck(descriptor.data(), token, FILE_ADD_FILE, &mapping, &privileges,
                           &privilegesSize, &granted, &allowed);
  CloseHandle(token);
  return asked && !allowed ? err::kPathFileAccessError : 0;
}

int enterRefusal(const std::string& path, unsigned long attributes, unsigned long error) {
  if (path.empty()) return err::kPathNotFound;
  if (attributes == INVALID_FILE_ATTRIBUTES) return win32_names::directoryErrorNumber(error);
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? 0 : err::kPathNotFound;
}

int patternRefusal(const std::string& pattern) {
  if (pattern.empty()) return err::kBadFileNameOrNumber;
  char drive = win32_names::driveOf(pattern);
  return drive != 0 && !win32_names::driveExists(drive) ? err::kDeviceUnavailable : 0;
}

bool deletable(unsigned long attributes) {
  return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

int deleteRefusal(unsigned long attributes) {
  return attributes & FILE_ATTRIBUTE_READONLY ? err::kPathFileAccessError : 0;
}

}  // namespace win32_rules

namespace {

using namespace win32_names;

// How long a second opener of a locked log keeps retrying: runs lock it for
// one record only, but something that keeps it locked for good must not stop the
// run for ever.
constexpr auto kShareRetryFor = std::chrono::seconds(kLockWaitSeconds);
constexpr auto kShareRetryEvery = std::chrono::milliseconds(50);

// How often a run waiting for another run's directory lock tries again.
constexpr DWORD kLockRetryMilliseconds = 20;

// How often a read from a pipe that has nothing yet looks again.
constexpr DWORD kPipeLookMilliseconds = 20;

[[noreturn]] void fail(int number) { throw RunError(number); }

std::string currentDirectory() {
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  std::string text(size, '\0');
  DWORD got = GetCurrentDirectoryA(size, text.data());
  text.resize(got < size ? got : 0);
  return text;
}

int ioErrorNumber(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return err::kDiskFull;
    case ERROR_LOCK_VIOLATION:
      return err::kPermissionDenied;
    case ERROR_NOT_READY:
      return err::kDiskNotReady;
    default:
      return err::kDeviceIoError;
  }
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// A handle that is registered as open for as long as it lives.
class OpenHandle {
 public:
  OpenHandle(HANDLE handle, std::shared_ptr<OpenFileRegistry> registry, std::string key)
      : handle_(handle), registry_(std::move(registry)), key_(std::move(key)) {
    registry_->add(key_);
  }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  ~OpenHandle() { close(); }

  HANDLE get() const { return handle_; }
  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  /// Closes once; false when the system reports the close failed.
  bool close() {
    if (!isOpen()) return true;
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    registry_->remove(key_);
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
  std::shared_ptr<OpenFileRegistry> registry_;
  std::string key_;
};

class Input : public InputFile {
 public:
  Input(HANDLE handle, std::shared_ptr<OpenFileRegistry> registry, std::string key)
      : handle_(handle, std::move(registry), std::move(key)),
        pipe_(GetFileType(handle) == FILE_TYPE_PIPE) {}

  std::size_t read(char* buffer, std::size_t size) override {
    DWORD got = 0;
    DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (pipe_) {
      DWORD waiting = waitForPipeBytes();
      if (waiting == 0) return 0;
      if (waiting < want) want = waiting;
    }
    if (!ReadFile(handle_.get(), buffer, want, &got, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF || (pipe_ && error == ERROR_BROKEN_PIPE)) return 0;
      fail(ioErrorNumber(error));
    }
    return got;
  }

 private:
  // A pipe's writer may keep it open and write nothing: the read waits only
  // for bytes that are there, so that a break ends the wait. Returns how
  // many are waiting, or 0 once the writer has gone.
  DWORD waitForPipeBytes() {
    for (;;) {
      DWORD waiting = 0;
      if (!PeekNamedPipe(handle_.get(), nullptr, 0, nullptr, &waiting, nullptr)) {
        DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE) return 0;
        fail(ioErrorNumber(error));
      }
      if (waiting > 0) return waiting;
      if (WaitForSingleObject(breakEvent(), kPipeLookMilliseconds) == WAIT_OBJECT_0) {
        throw BreakRequested{};
      }
    }
  }

  OpenHandle handle_;
  bool pipe_;
};

class Output : public OutputFile {
 public:
  Output(HANDLE handle, std::shared_ptr<OpenFileRegistry> registry, std::string key, bool locked)
      : handle_(handle, std::move(registry), std::move(key)), locked_(locked) {}
  ~Output() override { release(); }

  std::uint64_t size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.get(), &size)) fail(ioErrorNumber(GetLastError()));
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    OVERLAPPED position = at(offset);
    DWORD got = 0;
    DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(handle_.get(), buffer, want, &got, &position)) {
      DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) return 0;
      fail(ioErrorNumber(error));
    }
    return got;
  }

  void writeAt(std::uint64_t offset, std::string_view bytes) override {
    while (!bytes.empty()) {
      OVERLAPPED position = at(offset);
      DWORD put = 0;
      DWORD want = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
      if (!WriteFile(handle_.get(), bytes.data(), want, &put, &position)) {
        fail(ioErrorNumber(GetLastError()));
      }
      // A disk that takes nothing more is full.
      if (put == 0) fail(err::kDiskFull);
      offset += put;
      bytes.remove_prefix(put);
    }
  }

  // A handle open for writing writes anywhere: no attribute of a file lets
  // it only grow.
  void checkOverwrite() override {}

  void append(std::string_view bytes) override {
    while (!bytes.empty()) {
      // This offset writes at the end as the system finds it at the write.
      OVERLAPPED end{};
      end.Offset = MAXDWORD;
      end.OffsetHigh = MAXDWORD;
      DWORD put = 0;
      DWORD want = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
      if (!WriteFile(handle_.get(), bytes.data(), want, &put, &end)) {
        fail(ioErrorNumber(GetLastError()));
      }
      if (put == 0) fail(err::kDiskFull);
      bytes.remove_prefix(put);
    }
  }

  void close() override {
    if (!release()) fail(err::kDeviceIoError);
  }

 private:
  bool release() {
    if (!handle_.isOpen()) return true;
    if (locked_) {
      OVERLAPPED whole{};
      UnlockFileEx(handle_.get(), 0, MAXDWORD, MAXDWORD, &whole);
    }
    return handle_.close();
  }

  OpenHandle handle_;
  bool locked_;
};

using SteadyClock = std::chrono::steady_clock;

// Opens `path` for reading and writing, creating it when missing, and
// retries until `giveUp` while another process's sharing mode keeps it out;
// where `onBreak` says so, a break ends the retrying at once.
HANDLE openRetrying(const std::string& path, DWORD share, BreakDuringWait onBreak,
                    SteadyClock::time_point giveUp) {
  for (;;) {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    DWORD error = GetLastError();
    // Another run appending to the same log lets go of it in a moment.
    if (error != ERROR_SHARING_VIOLATION || SteadyClock::now() >= giveUp) {
      fail(openErrorNumber(error));
    }
    if (onBreak == BreakDuringWait::kEndsIt && breakArrived()) throw BreakRequested{};
    std::this_thread::sleep_for(kShareRetryEvery);
  }
}

// The log between records: registered as open, but with no handle, so that
// other runs may append meanwhile.
class Append : public AppendFile {
 public:
  Append(std::string fullPath, std::shared_ptr<OpenFileRegistry> registry, std::string key)
      : fullPath_(std::move(fullPath)), registry_(std::move(registry)), key_(std::move(key)) {
    registry_->add(key_);
  }
  ~Append() override { close(); }

  std::unique_ptr<OutputFile> lock(BreakDuringWait onBreak) override {
    if (!open_) fail(err::kBadFileNameOrNumber);
    const auto giveUp = SteadyClock::now() + kShareRetryFor;
    // Others may read the log meanwhile, but not write it.
    HANDLE handle = openRetrying(fullPath_, FILE_SHARE_READ, onBreak, giveUp);
    // Tried, not waited for inside the system: a lock that another program
    // keeps must not keep the run for ever.
    for (;;) {
      OVERLAPPED whole{};
      if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                     MAXDWORD, &whole)) {
        return std::make_unique<Output>(handle, registry_, key_, true);
      }
      DWORD error = GetLastError();
      if (error != ERROR_LOCK_VIOLATION || SteadyClock::now() >= giveUp) {
        CloseHandle(handle);
        fail(openErrorNumber(error));
      }
      if (onBreak == BreakDuringWait::kEndsIt && breakArrived()) {
        CloseHandle(handle);
        throw BreakRequested{};
      }
      std::this_thread::sleep_for(kShareRetryEvery);
    }
  }

  void close() override {
    if (!open_) return;
    open_ = false;
    registry_->remove(key_);
  }

 private:
  std::string fullPath_;
  std::shared_ptr<OpenFileRegistry> registry_;
  std::string key_;
  bool open_ = true;
};

// By its full name: the current drive's current directory, which a change
// to another drive's directory leaves as it is.
class NamedDirectory : public DirectoryMark {
 public:
  explicit NamedDirectory(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class DirectoryLock : public Lock {
 public:
  explicit DirectoryLock(HANDLE handle) : handle_(handle) {}
  ~DirectoryLock() override {
    OVERLAPPED first{};
    UnlockFileEx(handle_, 0, 1, 0, &first);
    CloseHandle(handle_);
  }

 private:
  HANDLE handle_;
};

}  // namespace

Win32FileSystem::Win32FileSystem() : openFiles_(std::make_shared<OpenFileRegistry>()) {}

void Win32FileSystem::checkName(const std::string& path) {
  if (const int refusal = win32_rules::nameRefusal(path).number) fail(refusal);
}

std::unique_ptr<InputFile> Win32FileSystem::openForReading(const std::string& path,
                                                           Sharing sharing) {
  DWORD share = sharing == Sharing::kDenyNone
                    ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                    : FILE_SHARE_READ;
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail(openErrorNumber(GetLastError()));
  return std::make_unique<Input>(handle, openFiles_, fileKey(path));
}

std::unique_ptr<AppendFile> Win32FileSystem::openForAppend(const std::string& path) {
  // Asked first: a process with the rights to write anyway (root under
  // Wine) would otherwise get through.
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (int refusal = win32_rules::appendRefusal(attributes)) fail(refusal);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (int refusal = win32_rules::addFileRefusal(parentOf(fullPathOf(path)))) fail(refusal);
  }
  // Opened to create it and to learn that it may be written, then let go:
  // a handle kept open for writing would lock every other run out.
  HANDLE handle = openRetrying(path, FILE_SHARE_READ | FILE_SHARE_WRITE, BreakDuringWait::kEndsIt,
                               SteadyClock::now() + kShareRetryFor);
  CloseHandle(handle);
  // Known by its full name: the run changes directory before it writes.
  return std::make_unique<Append>(fullPathOf(path), openFiles_, fileKey(path));
}

std::unique_ptr<OutputFile> Win32FileSystem::createForWriting(const std::string& path) {
  // DOS refuses to create over a file it would not show or may not change;
  // asked here because Wine creates over hidden files, and root under Wine
  // over read-only ones.
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (int refusal = win32_rules::createRefusal(attributes)) fail(refusal);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (int refusal = win32_rules::addFileRefusal(parentOf(fullPathOf(path)))) fail(refusal);
  }
  // Opened, then cut, so that the attributes it had (archive) stay.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail(openErrorNumber(GetLastError()));
  auto file = std::make_unique<Output>(handle, openFiles_, fileKey(path), false);
  // Another name for the same file (a hard link) would lose its bytes too.
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) fail(ioErrorNumber(GetLastError()));
  if (int refusal = win32_rules::linksRefusal(info.nNumberOfLinks)) fail(refusal);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    fail(ioErrorNumber(GetLastError()));
  }
  return file;
}

void Win32FileSystem::deleteMatching(const std::string& pattern) {
  if (int refusal = win32_rules::patternRefusal(pattern)) fail(refusal);
  std::string directory = directoryPartOf(pattern);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    fail(GetLastError() == ERROR_INVALID_NAME ? err::kBadFileName : err::kFileNotFound);
  }
  std::vector<std::string> victims;
  int refusal = 0;
  do {
    if (!win32_rules::deletable(found.dwFileAttributes)) continue;
    std::string path = directory + found.cFileName;
    if (openFiles_->holds(fileKey(path))) {
      refusal = err::kFileAlreadyOpen;
    } else {
      refusal = win32_rules::deleteRefusal(found.dwFileAttributes);
    }
    if (refusal != 0) break;
    victims.push_back(path);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  // All or nothing: a refused match keeps every other match too.
  if (refusal != 0) fail(refusal);
  if (victims.empty()) fail(err::kFileNotFound);
  for (const std::string& path : victims) {
    if (!DeleteFileA(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      fail(err::kPathFileAccessError);
    }
  }
}

void Win32FileSystem::changeDirectory(const std::string& path) {
  if (path.empty()) fail(err::kPathNotFound);
  char drive = driveOf(path);
  if (drive == 0 || drive == driveOf(currentDirectory())) {
    if (!SetCurrentDirectoryA(path.c_str())) fail(directoryErrorNumber(GetLastError()));
    return;
  }
  // Another drive: the current drive stays; that drive's own current
  // directory changes, kept where cmd.exe keeps it.
  if (!driveExists(drive)) fail(err::kPathNotFound);
  std::string full = fullPathOf(path);
  DWORD attributes = GetFileAttributesA(full.c_str());
  if (int refusal = win32_rules::enterRefusal(full, attributes, GetLastError())) fail(refusal);
  HANDLE entered = CreateFileA(full.c_str(), FILE_TRAVERSE | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entered == INVALID_HANDLE_VALUE) fail(directoryErrorNumber(GetLastError()));
  CloseHandle(entered);
  while (full.size() > 3 && isSeparator(full.back())) full.pop_back();
  char name[] = {'=', drive, ':', '\0'};
  if (!SetEnvironmentVariableA(name, full.c_str())) fail(err::kOutOfMemory);
}

std::unique_ptr<Lock> Win32FileSystem::lockCurrentDirectory() {
  // The lock file lives in the temporary directory, not in the directory it
  // guards: nothing appears among the faxes, and a read-only or wildcard-
  // cleaned directory cannot lose it. It is left in place after use, since
  // removing it would race with the next run's open.
  std::string name = directoryLockName(currentDirectory());
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail(openErrorNumber(GetLastError()));
  // Tried, not waited for inside the system, so that a break ends the wait.
  for (;;) {
    OVERLAPPED first{};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first)) {
      return std::make_unique<DirectoryLock>(handle);
    }
    DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION) {
      CloseHandle(handle);
      fail(openErrorNumber(error));
    }
    if (WaitForSingleObject(breakEvent(), kLockRetryMilliseconds) == WAIT_OBJECT_0) {
      CloseHandle(handle);
      throw BreakRequested{};
    }
  }
}

std::unique_ptr<DirectoryMark> Win32FileSystem::markCurrentDirectory() {
  return std::make_unique<NamedDirectory>(currentDirectory());
}

void Win32FileSystem::returnTo(const DirectoryMark& mark) {
  if (!SetCurrentDirectoryA(static_cast<const NamedDirectory&>(mark).name().c_str())) {
    fail(directoryErrorNumber(GetLastError()));
  }
}

std::string directoryLockName(const std::string& directory) {
  std::string key = directory;
  for (char& ch : key) ch = ch == '/' ? '\\' : upper(ch);
  while (key.size() > 3 && key.back() == '\\') key.pop_back();
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char ch : key) hash = (hash ^ ch) * 0x100000001b3ull;
  char file[40];
  std::snprintf(file, sizeof file, "meridox-%016llx.lck", static_cast<unsigned long long>(hash));
  char temp[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof temp, temp);
  std::string folder = length > 0 && length < sizeof temp ? std::string(temp, length) : "";
  if (!folder.empty() && !isSeparator(folder.back())) folder += '\\';
  return folder + file;
}

std::unique_ptr<FileSystem> makeHostFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace meridox
