#include "platform/dos/dos_calls.h"

#include <vector>

#include "dosruntime/process.h"
#include "platform/run_error.h"

namespace meridox::dos {

std::uint16_t version() {
  // Asked once: a call between a failure and its extended error would
  // lose that.
  static std::uint16_t known = 0;
  if (known == 0) known = dosrt::dosVersion();
  return known;
}

bool breakNoted() {
  std::uint8_t flag;
  asm volatile("movb %%cs:dos_break_flag, %0" : "=q"(flag) : : "memory");
  return flag != 0;
}

std::uint16_t extendedError() {
  if (version() < 0x0300) return 0;
  return dosrt::dos({.ax = 0x5900, .bx = 0}).ax;
}

void fail(DosCall call, const Registers& r) {
  throw RunError(runErrorOf(call, r.ax, extendedError()));
}

Registers call(DosCall what, Registers r) {
  Registers result = dosrt::dos(r);
  if (result.carry) fail(what, result);
  return result;
}

int currentDrive() { return dosrt::dos({.ax = 0x1900}).ax & 0xFF; }

namespace {

char upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }
bool isSeparator(char ch) { return ch == '\\' || ch == '/'; }

// The current directory of drive `drive` (0 for A:), without drive and
// leading backslash; false for a drive that has none.
bool currentDirectoryOf(int drive, std::string& path) {
  char buffer[68];
  Registers r = dosrt::dos(
      {.ax = 0x4700, .dx = static_cast<std::uint16_t>(drive + 1), .si = dosrt::offsetOf(buffer)});
  if (r.carry) return false;
  path = buffer;
  return true;
}

}  // namespace

std::string fullName(const std::string& path) {
  int drive = currentDrive();
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = upper(rest[0]) - 'A';
    rest = rest.substr(2);
  }
  std::vector<std::string> parts;
  auto addParts = [&parts](const std::string& text) {
    std::string part;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && !isSeparator(text[i])) {
        part += upper(text[i]);
        continue;
      }
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    }
  };
  if (rest.empty() || !isSeparator(rest[0])) {
    std::string current;
    if (!currentDirectoryOf(drive, current)) return "";
    addParts(current);
  }
  addParts(rest);
  std::string full(1, static_cast<char>('A' + drive));
  full += ":\\";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) full += '\\';
    full += parts[i];
  }
  return full;
}

bool driveOfNameExists(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return true;
  // Parsing the name into a file control block tells of its drive, without
  // touching the drive itself (no "not ready" for an empty floppy drive).
  char name[3] = {path[0], ':', '\0'};
  char fcb[44] = {};
  Registers r = dosrt::dos({.ax = 0x2900, .si = dosrt::offsetOf(name), .di = dosrt::offsetOf(fcb)});
  return (r.ax & 0xFF) != 0xFF;
}

}  // namespace meridox::dos
