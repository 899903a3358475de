#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/host_probe.h"
#include "platform/run_error.h"
#include "platform/wildcards.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_interpreter.h"

namespace meridox {

namespace {

// The numbers below come from the Win32 layer's own rules and mapping, over
// what the system tells of each file, so that a foretold failure reads as
// the run's own.

using namespace win32_names;

// The names DOS keeps for devices, in every directory and with any extension.
bool isDeviceName(const std::string& full) {
  std::size_t cut = full.find_last_of("\\/:");
  std::string last = cut == std::string::npos ? full : full.substr(cut + 1);
  last = last.substr(0, last.find('.'));
  for (char& ch : last) ch = upper(ch);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : kDevices) {
    if (last == device) return true;
  }
  return last.size() == 4 && (last.compare(0, 3, "COM") == 0 || last.compare(0, 3, "LPT") == 0) &&
         last[3] >= '1' && last[3] <= '9';
}

// The refusal of a new file at `full`, where nothing is yet.
int missingRefusal(const std::string& full) {
  std::string parent = parentOf(full);
  DWORD attributes = GetFileAttributesA(parent.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return err::kPathNotFound;
  }
  return win32_rules::addFileRefusal(parent);
}

// How many names the file at `full` has; 1 when the system does not say.
DWORD linksOf(const std::string& full) {
  HANDLE file = CreateFileA(full.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  BY_HANDLE_FILE_INFORMATION info;
  DWORD links = GetFileInformationByHandle(file, &info) ? info.nNumberOfLinks : 1;
  CloseHandle(file);
  return links;
}

bool isFile(const std::string& full) {
  DWORD attributes = GetFileAttributesA(full.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool endsWithNoCase(const std::string& text, const char* tail) {
  std::size_t n = std::strlen(tail);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (upper(text[text.size() - n + i]) != upper(tail[i])) return false;
  }
  return true;
}

// Whether CreateProcess starts `full`: a program it can load, or a batch
// file, which it hands to the command interpreter. `why` says why not;
// `unknown` that only starting it tells.
bool startable(const std::string& full, std::string& why, bool& unknown) {
  DWORD attributes = GetFileAttributesA(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    why = full + " does not exist";
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    why = full + " is a directory";
    return false;
  }
  if (endsWithNoCase(full, ".BAT") || endsWithNoCase(full, ".CMD")) return true;
  HANDLE file = CreateFileA(full.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = full + " may not be read here";
    unknown = true;
    return true;
  }
  char head[0x40] = {};
  DWORD got = 0;
  ReadFile(file, head, sizeof head, &got, nullptr);
  bool image = got == sizeof head && head[0] == 'M' && head[1] == 'Z';
  if (image) {
    LONG at = 0;
    std::memcpy(&at, head + 0x3C, sizeof at);
    char signature[6] = {};
    LARGE_INTEGER position;
    position.QuadPart = at;
    DWORD read = 0;
    image = at > 0 && SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
            ReadFile(file, signature, sizeof signature, &read, nullptr) &&
            read == sizeof signature && std::memcmp(signature, "PE\0\0", 4) == 0;
    if (image) {
      WORD machine = 0;
      std::memcpy(&machine, signature + 4, sizeof machine);
      if (machine != IMAGE_FILE_MACHINE_I386 && machine != IMAGE_FILE_MACHINE_AMD64) {
        why = full + " is a program for another kind of machine";
        unknown = true;
      }
    }
  }
  CloseHandle(file);
  if (!image) why = full + " is no program Windows can start";
  return image;
}

// Whether cmd.exe, in `dir`, finds a program `name` given without an
// extension: there first, then along PATH, with each extension of PATHEXT.
bool commandFinds(const std::string& name, const std::string& dir) {
  char text[32768];
  DWORD length = GetEnvironmentVariableA("PATHEXT", text, sizeof text);
  std::string extensions =
      length > 0 && length < sizeof text ? std::string(text, length) : ".COM;.EXE;.BAT;.CMD";
  length = GetEnvironmentVariableA("PATH", text, sizeof text);
  std::string path = length > 0 && length < sizeof text ? std::string(text, length) : "";
  std::vector<std::string> dirs = {dir};
  for (std::size_t from = 0; from <= path.size();) {
    std::size_t semicolon = path.find(';', from);
    if (semicolon == std::string::npos) semicolon = path.size();
    std::string entry = path.substr(from, semicolon - from);
    entry.erase(std::remove(entry.begin(), entry.end(), '"'), entry.end());
    if (!entry.empty()) dirs.push_back(normal(join(dir, entry)));
    from = semicolon + 1;
  }
  for (const std::string& place : dirs) {
    for (std::size_t from = 0; from <= extensions.size();) {
      std::size_t semicolon = extensions.find(';', from);
      if (semicolon == std::string::npos) semicolon = extensions.size();
      std::string extension = extensions.substr(from, semicolon - from);
      if (!extension.empty() && isFile(join(place, name + extension))) return true;
      from = semicolon + 1;
    }
  }
  return false;
}

}  // namespace

// Win32 resolves a name by its text before the file system sees it: "."
// and ".." go first, links or not.
std::string HostProbe::resolve(const std::string& cwd, const std::string& path, bool) const {
  return normal(join(cwd, path));
}

// The layer's change to another drive sets only that drive's directory.
std::string HostProbe::afterEntering(const std::string& cwd, const std::string& path) const {
  std::string entered = normal(join(cwd, path));
  return driveOf(entered) == driveOf(cwd) ? entered : cwd;
}

NameRefusal HostProbe::nameRefusal(const std::string& name) const {
  return win32_rules::nameRefusal(name);
}

FileState HostProbe::look(const std::string& full) const {
  FileState look;
  if (isDeviceName(full)) {
    look.kind = FileState::Kind::kOther;
    look.description = "a device";
    look.identity = lastOf(full);
    return look;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(full.c_str(), GetFileExInfoStandard, &data)) return look;
  look.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  look.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileState::Kind::kDirectory
                                                                 : FileState::Kind::kRegular;
  look.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (look.kind == FileState::Kind::kRegular) look.links = linksOf(full);
  look.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  look.identity = fileKey(full);
  return look;
}

int HostProbe::appendRefusal(const std::string& full) const {
  DWORD attributes = GetFileAttributesA(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return missingRefusal(full);
  return win32_rules::appendRefusal(attributes);
}

// The layer writes the locked log where it chooses.
int HostProbe::overwriteRefusal(const std::string&) const { return 0; }

int HostProbe::createRefusal(const std::string& full) const {
  DWORD attributes = GetFileAttributesA(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return missingRefusal(full);
  if (int refusal = win32_rules::createRefusal(attributes)) return refusal;
  return win32_rules::linksRefusal(linksOf(full));
}

int HostProbe::changeDirectoryRefusal(const std::string& full) const {
  DWORD attributes = full.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(full.c_str());
  return win32_rules::enterRefusal(full, attributes, GetLastError());
}

// The layer locks a file in the temporary directory, which any user may make.
// The lock's file lives in the temporary directory, away from the setup.
HostProbe::HandOverLock HostProbe::handOverLock(const std::string&) const { return {}; }

std::vector<std::string> HostProbe::matching(const std::string& pattern) const {
  std::vector<std::string> found;
  if (int refusal = win32_rules::patternRefusal(pattern)) throw RunError(refusal);
  std::string directory = directoryPartOf(pattern);
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_INVALID_NAME) throw RunError(err::kBadFileName);
    return found;
  }
  do {
    if (win32_rules::deletable(entry.dwFileAttributes)) {
      found.push_back(directory + entry.cFileName);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  if (!hasWildcards(lastOf(pattern)) && found.size() == 1) found.front() = pattern;
  return found;
}

int HostProbe::deleteRefusal(const std::string& full) const {
  DWORD attributes = GetFileAttributesA(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return win32_rules::deleteRefusal(attributes);
}

// DeleteFileA is refused for nothing the layer does not ask about first.
int HostProbe::unlinkRefusal(const std::string&, bool) const { return 0; }

std::size_t HostProbe::readAt(const std::string& full, std::uint64_t offset, char* buffer,
                              std::size_t size) const {
  HANDLE file = CreateFileA(full.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw RunError(err::kDeviceIoError);
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset + done);
    position.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 0x40000000));
    if (!ReadFile(file, buffer + done, want, &got, &position) || got == 0) break;
    done += got;
  }
  CloseHandle(file);
  return done;
}

std::string HostProbe::writeUnforeseeable(const std::string& full) const {
  return isDeviceName(full) ? "a device" : "";
}

JobStart HostProbe::jobStart(const std::string& jobDir) const {
  JobStart start;
  // A name without a full path is taken from the current directory, never
  // searched for.
  std::string program = interpreterProgram(jobDir);
  std::string full = program.empty() ? program : normal(join(jobDir, program));
  std::string why = "the name is empty";
  bool unknown = false;
  std::string named = "the command interpreter \"" + program +
                      "\" (COMSPEC, or \\COMMAND.COM when COMSPEC is not set)";
  if (full.empty() || !startable(full, why, unknown)) {
    start.refusal = err::kIllegalFunctionCall;
    start.warnings.push_back(named + " cannot be run from " + jobDir + " (" + why +
                             "): the job cannot start");
    return start;
  }
  if (unknown) {
    start.notes.push_back(named + ": whether Windows can start it shows only when it does (" + why +
                          ")");
  }
  if (!commandFinds("BGFAX", jobDir)) {
    start.warnings.push_back("no BGFAX is found in " + jobDir +
                             " or on PATH: the job's call of BGFAX fails");
  }
  return start;
}

bool HostProbe::jobOpenedByName() const { return true; }

// Access control lists decide there, which the check does not read.
std::optional<DirectoryWriters> HostProbe::writersOf(const std::string&) const {
  return std::nullopt;
}

}  // namespace meridox
