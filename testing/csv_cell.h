#pragma once

// What a reader does with one cell of the log report's CSV table.

#include <cstddef>
#include <string>

namespace meridox::test {

/// The field that `cell` stands for: its RFC 4180 quotes undone, one leading
/// apostrophe taken off, then \xHH and \\ read. "<bad escape>" for an escape
/// that the table never writes.
inline std::string fieldOfCsvCell(std::string cell) {
  if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') {
    std::string inner;
    for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
      inner += cell[i];
      if (cell[i] == '"') ++i;
    }
    cell = inner;
  }
  if (!cell.empty() && cell.front() == '\'') cell.erase(0, 1);
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string field;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] != '\\') {
      field += cell[i];
    } else if (i + 1 < cell.size() && cell[i + 1] == '\\') {
      field += '\\';
      ++i;
    } else if (i + 3 < cell.size() && cell[i + 1] == 'x' && hex(cell[i + 2]) >= 0 &&
               hex(cell[i + 3]) >= 0) {
      field += static_cast<char>(hex(cell[i + 2]) * 16 + hex(cell[i + 3]));
      i += 3;
    } else {
      return "<bad escape>";
    }
  }
  return field;
}

}  // namespace meridox::test
