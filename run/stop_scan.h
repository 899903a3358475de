#pragma once

namespace meridox {

/// The bytes that end a run of ordinary bytes under each reading rule; NUL
/// ends a run under both.
enum class Stops { kUnquoted, kQuoted };

/// The first stop byte of `stops` in [begin, end), or `end`. `*end` must be
/// a NUL: the portable scan relies on it.
const char* findStop(const char* begin, const char* end, Stops stops);

/// Which scan findStop uses.
enum class ScanPath { kPortable, kVector };

/// Whether this build and this processor have the vector scan.
bool hasVectorScan();
/// Picks the scan (tests and benchmarks run both); kVector falls back to the
/// portable scan without hasVectorScan(). The vector scan is the default.
void useScanPath(ScanPath path);
ScanPath scanPath();

namespace detail {
using ScanFunction = const char* (*)(const char* begin, const char* end, Stops stops);
/// The vector scan for this processor, or nullptr; one file per kind of
/// processor, picked by the build.
ScanFunction vectorScan();
}  // namespace detail

}  // namespace meridox
