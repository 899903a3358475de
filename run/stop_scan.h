#pragma once

namespace meridox {

/// The bytes that end a run of ordinary bytes under each reading rule; NUL
/// ends a run under both.
enum class Stops { kUnquoted, kQuoted };

namespace detail {
/// The first stop byte of one kind in [begin, end), or `end`.
using ScanFunction = const char* (*)(const char* begin, const char* end);
/// The scans in use, by Stops: one call, no choosing, on every item.
extern ScanFunction scans[2];
/// The vector scan for `stops` on this processor, or nullptr; one file per
/// kind of processor, picked by the build.
ScanFunction vectorScan(Stops stops);
}  // namespace detail

/// The first stop byte of `stops` in [begin, end), or `end`. `*end` must be
/// a NUL: the portable scan relies on it.
inline const char* findStop(const char* begin, const char* end, Stops stops) {
  return detail::scans[static_cast<int>(stops)](begin, end);
}

/// Which scan findStop uses.
enum class ScanPath { kPortable, kVector };

/// Whether this build and this processor have the vector scan.
bool hasVectorScan();
/// Picks the scan (tests and benchmarks run both); kVector falls back to the
/// portable scan without hasVectorScan(). The vector scan is the default.
void useScanPath(ScanPath path);
ScanPath scanPath();

}  // namespace meridox
