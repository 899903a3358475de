#include "run/stop_scan.h"

#include <cstring>

namespace meridox {

namespace {

// glibc's strcspn is itself vectorised; the NUL after the bytes bounds it.
const char* portableUnquoted(const char* begin, const char*) {
  return begin + std::strcspn(begin, ",\r\n\x1a");
}

const char* portableQuoted(const char* begin, const char*) {
  return begin + std::strcspn(begin, "\"\x1a");
}

void choose(ScanPath path) {
  detail::ScanFunction unquoted = detail::vectorScan(Stops::kUnquoted);
  detail::ScanFunction quoted = detail::vectorScan(Stops::kQuoted);
  const bool vector = path == ScanPath::kVector && unquoted != nullptr && quoted != nullptr;
  detail::scans[static_cast<int>(Stops::kUnquoted)] = vector ? unquoted : portableUnquoted;
  detail::scans[static_cast<int>(Stops::kQuoted)] = vector ? quoted : portableQuoted;
}

}  // namespace

namespace detail {
ScanFunction scans[2] = {portableUnquoted, portableQuoted};
}  // namespace detail

namespace {
// The vector scan is the default wherever there is one.
[[maybe_unused]] const bool chosen = (choose(ScanPath::kVector), true);
}  // namespace

bool hasVectorScan() { return detail::vectorScan(Stops::kUnquoted) != nullptr; }

void useScanPath(ScanPath path) { choose(path); }

ScanPath scanPath() {
  return detail::scans[static_cast<int>(Stops::kUnquoted)] == portableUnquoted ? ScanPath::kPortable
                                                                               : ScanPath::kVector;
}

}  // namespace meridox
