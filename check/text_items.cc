#include "check/text_items.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>

#include "platform/memory_file.h"
#include "platform/run_error.h"
#include "run/base/text_reader.h"

namespace meridox::check {

namespace {

// Hands the reader what the file gives and numbers its lines, keeping only
// the last bytes (more than the reader reads ahead) and the line feeds from
// the item at hand on, so that a long item is held once, by the reader, as a
// run holds it.
class LineNumberingInput : public InputFile {
 public:
  explicit LineNumberingInput(InputFile& file) : file_(file) {}

  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t n = file_.read(buffer, size);
    for (std::size_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') lineFeeds_.push_back(end_ + i);
    }
    tail_.append(buffer, n);
    end_ += n;
    if (tail_.size() > 2 * kTail) {
      std::size_t drop = tail_.size() - kTail;
      tail_.erase(0, drop);
      tailStart_ += drop;
    }
    return n;
  }

  /// Forgets the line feeds before `offset`, which never goes back.
  void forgetBefore(std::uint64_t offset) {
    while (!lineFeeds_.empty() && lineFeeds_.front() < offset) {
      lineFeeds_.pop_front();
      ++linesBefore_;
    }
  }
  /// The byte at `offset`, which must be among the last bytes read.
  char at(std::uint64_t offset) const {
    return tail_[static_cast<std::size_t>(offset - tailStart_)];
  }
  bool holds(std::uint64_t offset) const { return offset >= tailStart_ && offset < end_; }
  /// The line of the byte at `offset`, which is not before the last forgetBefore.
  int lineAt(std::uint64_t offset) const {
    auto before = std::lower_bound(lineFeeds_.begin(), lineFeeds_.end(), offset);
    return linesBefore_ + static_cast<int>(before - lineFeeds_.begin()) + 1;
  }

 private:
  static constexpr std::size_t kTail = std::size_t{1} << 17;

  InputFile& file_;
  std::string tail_;
  std::uint64_t tailStart_ = 0;
  std::uint64_t end_ = 0;
  std::deque<std::uint64_t> lineFeeds_;
  int linesBefore_ = 0;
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
  LineNumberingInput input(file);
  TextReader reader(input);
  TextItems read;
  std::string value;
  while (read.count < limit) {
    std::uint64_t from = reader.offset();
    input.forgetBefore(from);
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
    while (input.holds(from) && input.at(from) == ' ') ++from;
    item.begin = from;
    item.end = reader.offset();
    item.firstLine = input.lineAt(item.begin);
    item.lastLine = input.lineAt(item.end - 1);
    item.endedByComma = input.at(item.end - 1) == ',';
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
