#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace meridox::e2e {

/// The digits of `text` in order when it has the form of `shape`: a digit
/// wherever `shape` has a '#', every other byte the same; else nullopt.
inline std::optional<std::string> digitsIfShaped(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '#') {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      digits += text[i];
    } else if (text[i] != shape[i]) {
      return std::nullopt;
    }
  }
  return digits;
}

}  // namespace meridox::e2e
