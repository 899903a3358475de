#pragma once

#include <cstring>

namespace meridox {

/// The bytes that end a run of ordinary bytes under each reading rule; NUL
/// ends a run under both.
enum class Stops { kUnquoted, kQuoted };

/// The first stop byte of `stops` from `begin` on. The bytes must end in a
/// NUL, which bounds the scan.
inline const char* findStop(const char* begin, Stops stops) {
  return begin + std::strcspn(begin, stops == Stops::kQuoted ? "\"\x1a" : ",\r\n\x1a");
}

}  // namespace meridox
