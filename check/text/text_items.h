#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace meridox::check {

/// The lines of a file read front to back: where its line feeds stand, noted
/// as the reads pass them, so that the line of a byte read can be asked until
/// it is forgotten. A line feed belongs to the line it ends.
class LineNumberingInput : public InputFile {
 public:
  explicit LineNumberingInput(InputFile& file) : file_(file) {}

  std::size_t read(char* buffer, std::size_t size) override;
  /// Forgets the line feeds before `offset`: no byte before it is asked about again.
  void forgetBefore(std::uint64_t offset);
  /// The line (from 1) of the byte at `offset`, not before the last forgetBefore;
  /// past the bytes read, the line after the last line feed read.
  std::uint64_t lineAt(std::uint64_t offset) const;

 private:
  InputFile& file_;
  std::deque<std::uint64_t> lineFeeds_;
  std::uint64_t forgotten_ = 0;  ///< line feeds before the first in lineFeeds_
  std::uint64_t passed_ = 0;     ///< bytes read so far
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

/// How far readItems reads, and what it keeps.
struct ItemLimits {
  std::size_t read = SIZE_MAX;       ///< items read at most
  std::size_t keep = SIZE_MAX;       ///< of them, the first kept
  std::size_t keepBytes = SIZE_MAX;  ///< of each kept item's value, the first bytes
  /// The first item past `keep` whose whole value equals this is kept too.
  std::string watch = {};
};

struct TextItems {
  std::vector<TextItem> items;  ///< at most `keep` of them
  std::size_t count = 0;        ///< every item read, kept or not
  bool reachedEnd = false;  ///< the reader met the end (62) or a failing read before `read` items
  int failure = 0;          ///< the error number of that failing read; 0 at the end
  bool tooLong = false;     ///< an item would not fit in memory
  std::uint64_t stop = 0;   ///< where the reader stood last
  /// The value and line of the first item past `keep` that equals `watch`.
  std::optional<TextItem> watched;
};

/// Reads the items of `file` with the run's reader, within `limits`; holds no
/// more of the file than the reader does, besides the item at hand.
TextItems readItems(InputFile& file, const ItemLimits& limits);
/// The same over bytes in memory.
TextItems readItems(const std::string& bytes, const ItemLimits& limits);
/// Reads every item of `file` as readItems does, each value cut to its first
/// `keepBytes`, and hands each to `take` in turn, keeping none: memory stays
/// that of the reader and one cut item, whatever the file holds.
TextItems eachItem(InputFile& file, std::size_t keepBytes,
                   const std::function<void(TextItem&)>& take);

}  // namespace meridox::check
