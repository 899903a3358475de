#pragma once

// The wildcard names of a deletion, shared by every host that matches names
// itself and by the platform double, so that they cannot disagree.

#include <cstddef>
#include <string_view>

namespace meridox {

/// True when `name` holds "*" or "?".
inline bool hasWildcards(std::string_view name) {
  // Two memchr scans: find_first_of would search the set once for every byte.
  return name.find('*') != std::string_view::npos || name.find('?') != std::string_view::npos;
}

/// True when `name` matches `pattern`, where "*" stands for any run of bytes
/// (empty too), "?" for exactly one byte, and every other byte for itself.
inline bool matchesWildcards(std::string_view pattern, std::string_view name) {
  // Greedy scan that backtracks only to the latest "*": linear in practice,
  // never exponential.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace meridox
