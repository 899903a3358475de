#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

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
  std::vector<TextItem> items;  ///< at most `keep` of them
  std::size_t count = 0;        ///< every item read, kept or not
  bool reachedEnd = false;      ///< the reader met the end (62) before `limit` items
  bool tooLong = false;         ///< an item would not fit in memory
  std::uint64_t stop = 0;       ///< where the reader stood last
  /// The value and line of the first item past `keep` that equals `watch`.
  std::optional<TextItem> watched;
};

/// Reads up to `limit` items of `file` with the run's reader; keeps the first
/// `keep` and holds no more of the file than the reader does, besides the item
/// at hand.
TextItems readItems(InputFile& file, std::size_t limit, std::size_t keep = SIZE_MAX,
                    const std::string& watch = "");
/// The same over bytes in memory.
TextItems readItems(const std::string& bytes, std::size_t limit);

}  // namespace meridox::check
