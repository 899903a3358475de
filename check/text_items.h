#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace meridox::check {

/// Where the lines of a file begin; a line ends at a LF, which belongs to it.
class LineIndex {
 public:
  explicit LineIndex(const std::string& bytes);
  /// The line (from 1) that holds byte `offset`.
  int lineAt(std::uint64_t offset) const;

 private:
  std::vector<std::uint64_t> lineFeeds_;
};

/// One text item as the run's reader takes it, and where it stood.
struct TextItem {
  std::string value;
  std::uint64_t begin = 0;  ///< its first byte, the blanks the reader skips not counted
  std::uint64_t end = 0;    ///< right after its terminator
  int firstLine = 0;
  int lastLine = 0;  ///< the line of the last byte it took
  bool endedByComma = false;
};

struct TextItems {
  std::vector<TextItem> items;
  bool reachedEnd = false;  ///< the reader met the end (62) before `limit` items
  std::uint64_t stop = 0;   ///< where the reader stood last
};

/// Reads up to `limit` items of `bytes` with the run's reader.
TextItems readItems(const std::string& bytes, std::size_t limit);

}  // namespace meridox::check
