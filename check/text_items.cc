#include "check/text_items.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/memory_file.h"
#include "platform/run_error.h"
#include "run/text_reader.h"

namespace meridox::check {

namespace {

// Hands the reader what the file gives, keeping the bytes from the item at
// hand on and counting the line feeds before them.
class Window : public InputFile {
 public:
  explicit Window(InputFile& file) : file_(file) {}

  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t n = file_.read(buffer, size);
    kept_.append(buffer, n);
    return n;
  }

  /// Drops what lies before `offset`, which never goes back.
  void forgetBefore(std::uint64_t offset) {
    lineAt(offset);
    std::size_t drop =
        static_cast<std::size_t>(std::min<std::uint64_t>(offset - start_, kept_.size()));
    kept_.erase(0, drop);
    start_ += drop;
  }
  /// The byte at `offset`, which must be kept.
  char at(std::uint64_t offset) const { return kept_[static_cast<std::size_t>(offset - start_)]; }
  bool holds(std::uint64_t offset) const {
    return offset >= start_ && offset - start_ < kept_.size();
  }
  /// The line of the byte at `offset`; the items ask in order, so a cursor
  /// counts each line feed once.
  int lineAt(std::uint64_t offset) {
    auto from = kept_.begin() + static_cast<std::ptrdiff_t>(cursor_ - start_);
    auto to = kept_.begin() +
              static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset - start_, kept_.size()));
    if (offset >= cursor_) {
      cursorLine_ += static_cast<int>(std::count(from, to, '\n'));
    } else {
      cursorLine_ -= static_cast<int>(std::count(to, from, '\n'));
    }
    cursor_ = offset;
    return cursorLine_;
  }

 private:
  InputFile& file_;
  std::string kept_;
  std::uint64_t start_ = 0;
  std::uint64_t cursor_ = 0;
  int cursorLine_ = 1;
};

}  // namespace

LineIndex::LineIndex(const std::string& bytes) {
  for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    lineFeeds_.push_back(at);
  }
}

int LineIndex::lineAt(std::uint64_t offset) const {
  auto before = std::lower_bound(lineFeeds_.begin(), lineFeeds_.end(), offset);
  return static_cast<int>(before - lineFeeds_.begin()) + 1;
}

TextItems readItems(InputFile& file, std::size_t limit, std::size_t keep,
                    const std::string& watch) {
  Window window(file);
  TextReader reader(window);
  TextItems read;
  std::string value;
  while (read.count < limit) {
    std::uint64_t from = reader.offset();
    window.forgetBefore(from);
    try {
      reader.readTextItem(value);
    } catch (const RunError&) {
      read.reachedEnd = true;
      break;
    } catch (const std::bad_alloc&) {
      read.tooLong = true;
      break;
    }
    ++read.count;
    bool kept = read.items.size() < keep;
    if (!kept && (read.watched || value != watch)) continue;
    TextItem item;
    // The reader skips spaces before an item; the item begins after them.
    while (window.holds(from) && window.at(from) == ' ') ++from;
    item.begin = from;
    item.end = reader.offset();
    item.firstLine = window.lineAt(item.begin);
    item.lastLine = window.lineAt(item.end - 1);
    item.endedByComma = window.at(item.end - 1) == ',';
    item.value = value;
    if (kept) {
      read.items.push_back(std::move(item));
    } else {
      read.watched = std::move(item);
    }
  }
  read.stop = reader.offset();
  return read;
}

TextItems readItems(const std::string& bytes, std::size_t limit) {
  MemoryFile input(bytes);
  return readItems(input, limit);
}

}  // namespace meridox::check
