/*
 * Answers questions about names and files on the Win32 host ahead of a run, without changing a
 * file or the current directory. The refusal methods return 0 when they foresee no obstacle, else
 * the err number the operation would meet; matching and readAt throw RunError instead. Name
 * handling rests on normal, which parentOf, afterEntering and look share, so different spellings
 * of one path end up comparable. The probe keeps no state between calls, so an answer holds for
 * the moment of asking and can be outdated by the time a file is used.
 */
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/host_probe.h"
#include "platform/run_error.h"
#include "platform/wildcards.h"
#include "platform/win32_files.h"
#include "platform/win32_interpreter.h"

namespace meridox {

namespace {

// The numbers below are those the Win32 layer gives for the same answer of
// the system, so that a foretold failure reads as the run's own.

using namespace win32_names;

// Cuts at the last separator, but keeps the one after a drive: "C:\IN\A.TIF" gives "C:\IN", while
// "C:\IN" gives "C:\". A bare "C:" would mean the drive's current directory, not its root.
std::string parentName(const std::string& full) {
  std::size_t cut = full.find_last_of("\\/");
  if (cut == std::string::npos) return full;
  if (cut == 2 && driveOf(full) != 0) return full.substr(0, 3);
  return full.substr(0, cut);
}

// The names DOS keeps for devices, in every directory and with any extension.
bool isDeviceName(const std::string& full) {
  // The colon counts as a cut too, so "C:NUL" is caught as well as "C:\IN\con.txt", which is
  // reduced to "con.txt", then "con", then "CON".
  std::size_t cut = full.find_last_of("\\/:");
  std::string last = cut == std::string::npos ? full : full.substr(cut + 1);
  last = last.substr(0, last.find('.'));
  for (char& ch : last) ch = upper(ch);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : kDevices) {
    if (last == device) return true;
  }
  // The size test keeps longer names out: COM1 to COM9 and LPT1 to LPT9 are devices, but COM0 and
  // COM10 are ordinary names.
  return last.size() == 4 && (last.compare(0, 3, "COM") == 0 || last.compare(0, 3, "LPT") == 0) &&
         last[3] >= '1' && last[3] <= '9';
}

class Win32HostProbe final : public HostProbe {
 public:
  // The cases run from most to least absolute, and the order matters. With dir "C:\WORK", "D:\A"
  // is returned as it is, "\A" becomes "C:\A", "C:A" drops its drive and joins again as
  // "C:\WORK\A", and "A" gives the same.
  std::string join(const std::string& dir, const std::string& path) override {
    if (path.size() >= 3 && driveOf(path) != 0 && isSeparator(path[2])) return path;
    if (!path.empty() && isSeparator(path[0])) {
      if (path.size() > 1 && isSeparator(path[1])) return path;  // a UNC name
      return dir.substr(0, 2) + path;
    }
    if (driveOf(path) != 0) {
      // "D:name" is relative to that drive's own current directory.
      if (driveOf(path) == driveOf(dir)) return join(dir, path.substr(2));
      // Another drive's current directory cannot be derived from dir, so the system resolves the
      // name.
      return fullPathOf(path);
    }
    return dir.empty() || isSeparator(dir.back()) ? dir + path : dir + "\\" + path;
  }

  // The layer's change to another drive sets only that drive's directory.
  std::string afterEntering(const std::string& cwd, const std::string& full) override {
    std::string entered = normal(full);
    return driveOf(entered) == driveOf(cwd) ? entered : cwd;
  }

  // Trailing separators go, but not below three characters: "C:/IN/" becomes "C:\IN", while "C:\"
  // keeps the backslash that makes it the root.
  std::string normal(const std::string& full) override {
    std::string text = fullPathOf(full);
    for (char& ch : text) ch = ch == '/' ? '\\' : ch;
    while (text.size() > 3 && text.back() == '\\') text.pop_back();
    return text;
  }

  char separator() override { return '\\'; }

  std::string parentOf(const std::string& full) override { return parentName(normal(full)); }

  std::string lastOf(const std::string& full) override {
    std::size_t cut = full.find_last_of("\\/");
    return cut == std::string::npos ? full : full.substr(cut + 1);
  }

  HostLook look(const std::string& full) override {
    HostLook look;
    // Asked before the file system, because a device name is a device whatever directory it is
    // written in.
    if (isDeviceName(full)) {
      look.kind = HostLook::Kind::kOther;
      look.description = "a device";
      look.identity = lastOf(full);
      return look;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    // On failure the look goes back with its default values; the reason is not kept.
    if (!GetFileAttributesExA(full.c_str(), GetFileExInfoStandard, &data)) return look;
    // The attributes are those of the reparse point itself, not of its target, so a link to a
    // directory is reported with the link's own kind and size.
    look.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    look.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? HostLook::Kind::kDirectory
                                                                   : HostLook::Kind::kRegular;
    look.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    look.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    look.identity = normal(full);
    // Win32 names ignore case by default, so folding it lets two spellings of one file yield the
    // same identity.
    for (char& ch : look.identity) ch = upper(ch);
    return look;
  }

  int appendRefusal(const std::string& full) override {
    DWORD attributes = GetFileAttributesA(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return missingRefusal(full);
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
      return err::kPathFileAccessError;
    }
    return 0;
  }

  // Stricter than appendRefusal: an existing hidden or system file, or a reparse point, refuses
  // creation too. A name that does not exist is judged by its parent directory.
  int createRefusal(const std::string& full) override {
    DWORD attributes = GetFileAttributesA(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return missingRefusal(full);
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT)) {
      return err::kPathFileAccessError;
    }
    return 0;
  }

  int changeDirectoryRefusal(const std::string& full) override {
    if (full.empty()) return err::kPathNotFound;
    DWORD attributes = GetFileAttributesA(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // GetLastError must be read before another system call can replace its value.
      return directoryErrorNumber(GetLastError());
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : err::kPathNotFound;
  }

  // The layer locks a file in the temporary directory, which any user may make.
  int lockRefusal(const std::string&) override { return 0; }

  std::vector<std::string> matching(const std::string& pattern) override {
    std::vector<std::string> found;
    char drive = driveOf(pattern);
    // Checked first so that a missing drive raises an error instead of passing for a search with
    // no matches.
    if (drive != 0 && !driveExists(drive)) {
      throw RunError(err::kDeviceUnavailable);
    }
    std::size_t cut = pattern.find_last_of("\\/");
    // FindFirstFileA reports bare names, so the pattern's own prefix is put back: "C:\IN\" for
    // "C:\IN\*.TIF", "C:" for "C:*.TIF", and nothing for "*.TIF".
    std::string directory = cut != std::string::npos ? pattern.substr(0, cut + 1)
                            : drive != 0             ? pattern.substr(0, 2)
                                                     : std::string();
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_INVALID_NAME) throw RunError(err::kBadFileName);
      return found;
    }
    do {
      if (entry.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
        // In a do-while loop, continue jumps to the condition, so the search still moves on to the
        // next entry.
        continue;
      }
      found.push_back(directory + entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    // A plain name that matched is returned as the caller spelled it, not in the case or long form
    // the disk holds.
    if (!hasWildcards(lastOf(pattern)) && found.size() == 1) found.front() = pattern;
    return found;
  }

  int deleteRefusal(const std::string& full) override {
    DWORD attributes = GetFileAttributesA(full.c_str());
    // A file that is not there counts as no refusal here.
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    return (attributes & FILE_ATTRIBUTE_READONLY) ? err::kPathFileAccessError : 0;
  }

  std::size_t readAt(const std::string& full, std::uint64_t offset, char* buffer,
                     std::size_t size) override {
    // Sharing reads, writes and deletion lets the open succeed beside other programs using the
    // file, and does not block them meanwhile.
    HANDLE file = CreateFileA(full.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw RunError(err::kDeviceIoError);
    std::size_t done = 0;
    while (done < size) {
      // The position travels with each read, so no separate seek is needed. Offset 0x100000010
      // splits into OffsetHigh 1 and Offset 0x10.
      OVERLAPPED position{};
      position.Offset = static_cast<DWORD>(offset + done);
      position.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
      DWORD got = 0;
      // ReadFile counts in 32 bits, so a larger request is read in pieces of at most 1 GiB.
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 0x40000000));
      // End of file and a failed read both end the loop, so a result shorter than size can mean
      // either.
      if (!ReadFile(file, buffer + done, want, &got, &position) || got == 0) break;
      done += got;
    }
    CloseHandle(file);
    return done;
  }

  std::string writeUnforeseeable(const std::string& full) override {
    return isDeviceName(full) ? "a device" : "";
  }

  // Tests that the program exists and is not a directory; it does not try to start it.
  int interpreterRefusal() override {
    std::string program = interpreterProgram();
    DWORD attributes = GetFileAttributesA(program.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)
               ? 0
               : err::kIllegalFunctionCall;
  }

  std::vector<std::string> interpreterWarnings() override {
    std::vector<std::string> warnings;
    if (interpreterRefusal() != 0) {
      warnings.push_back("the command interpreter \"" + interpreterProgram() +
                         "\" (COMSPEC, or \\COMMAND.COM when COMSPEC is not set) cannot be run: "
                         "the job cannot start");
      // Without an interpreter the job cannot start, so looking for BGFAX would add nothing.
      return warnings;
    }
    char found[MAX_PATH];
    bool bgfax = false;
    for (const char* extension : {".EXE", ".COM", ".BAT", ".CMD"}) {
      // Any nonzero result counts as found, even one that reports the buffer as too small, since
      // the path itself is not used.
      if (SearchPathA(nullptr, "BGFAX", extension, MAX_PATH, found, nullptr) != 0) bgfax = true;
    }
    if (!bgfax) {
      warnings.push_back("no BGFAX is found on PATH: the job's call of BGFAX fails");
    }
    return warnings;
  }

 private:
  // For a name whose own attributes could not be read: it could still be created if its parent is
  // an existing directory, else the path is not found.
  static int missingRefusal(const std::string& full) {
    DWORD parent = GetFileAttributesA(parentName(full).c_str());
    return parent != INVALID_FILE_ATTRIBUTES && (parent & FILE_ATTRIBUTE_DIRECTORY)
               ? 0
               : err::kPathNotFound;
  }
};

}  // namespace

// The probe is built on the first call and lives until the process ends; callers share it and must
// not delete it.
HostProbe& hostProbe() {
  static Win32HostProbe probe;
  return probe;
}

}  // namespace meridox
