#include "run/stop_scan.h"

#include <cstring>

namespace meridox {

namespace {

const char* portableScan(const char* begin, const char*, Stops stops) {
  // glibc's strcspn is itself vectorised; the NUL after the bytes bounds it.
  return begin + std::strcspn(begin, stops == Stops::kQuoted ? "\"\x1a" : ",\r\n\x1a");
}

detail::ScanFunction chosen() {
  detail::ScanFunction vector = detail::vectorScan();
  return vector != nullptr ? vector : portableScan;
}

detail::ScanFunction scan = chosen();

}  // namespace

const char* findStop(const char* begin, const char* end, Stops stops) {
  return scan(begin, end, stops);
}

bool hasVectorScan() { return detail::vectorScan() != nullptr; }

void useScanPath(ScanPath path) { scan = path == ScanPath::kVector ? chosen() : portableScan; }

ScanPath scanPath() { return scan == portableScan ? ScanPath::kPortable : ScanPath::kVector; }

}  // namespace meridox
