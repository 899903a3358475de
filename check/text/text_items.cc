#include "check/text/text_items.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>

#include "ground/text_reader.h"
#include "platform/memory/memory_file.h"
#include "platform/run_error.h"

namespace meridox::check {

std::size_t LineNumberingInput::read(char* buffer, std::size_t size) {
  std::size_t n = file_.read(buffer, size);
  const char* end = buffer + n;
  for (const char* at = buffer;; ++at) {
    at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (at == nullptr) break;
    lineFeeds_.push_back(passed_ + static_cast<std::uint64_t>(at - buffer));
  }
  passed_ += n;
  return n;
}

void LineNumberingInput::forgetBefore(std::uint64_t offset) {
  while (!lineFeeds_.empty() && lineFeeds_.front() < offset) {
    lineFeeds_.pop_front();
    ++forgotten_;
  }
}

std::uint64_t LineNumberingInput::lineAt(std::uint64_t offset) const {
  auto before = std::lower_bound(lineFeeds_.begin(), lineFeeds_.end(), offset);
  return forgotten_ + static_cast<std::uint64_t>(before - lineFeeds_.begin()) + 1;
}

namespace {

// Keeps the last bytes the reader was given (more than it reads ahead), so
// that the blanks before an item and its terminator can be looked at, while
// a long item is held once, by the reader, as a run holds it.
class Tail : public InputFile {
 public:
  explicit Tail(InputFile& file) : file_(file) {}

  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t n = file_.read(buffer, size);
    tail_.append(buffer, n);
    end_ += n;
    if (tail_.size() > 2 * kTail) {
      std::size_t drop = tail_.size() - kTail;
      tail_.erase(0, drop);
      tailStart_ += drop;
    }
    return n;
  }

  /// The byte at `offset`, which must be among the last bytes read.
  char at(std::uint64_t offset) const {
    return tail_[static_cast<std::size_t>(offset - tailStart_)];
  }
  bool holds(std::uint64_t offset) const { return offset >= tailStart_ && offset < end_; }

 private:
  static constexpr std::size_t kTail = std::size_t{1} << 17;

  InputFile& file_;
  std::string tail_;
  std::uint64_t tailStart_ = 0;
  std::uint64_t end_ = 0;
};

// Reads the next item into `value`; false at the end or a failure, which `read` tells.
bool readOne(TextReader& reader, std::string& value, std::size_t keepBytes, TextItems& read) {
  try {
    reader.readTextItem(value, keepBytes);
    return true;
  } catch (const RunError& failure) {
    read.reachedEnd = true;
    if (failure.number() != err::kInputPastEndOfFile) read.failure = failure.number();
  } catch (const std::bad_alloc&) {
    read.tooLong = true;
  }
  return false;
}

// The item `value`, read from `from` to `end`, and where it stood.
TextItem placed(const std::string& value, std::uint64_t from, std::uint64_t end,
                const LineNumberingInput& lines, const Tail& tail) {
  TextItem item;
  // The reader skips spaces before an item; the item begins after them.
  while (tail.holds(from) && tail.at(from) == ' ') ++from;
  item.begin = from;
  item.end = end;
  item.firstLine = static_cast<int>(lines.lineAt(item.begin));
  item.lastLine = static_cast<int>(lines.lineAt(item.end - 1));
  item.endedByComma = tail.at(item.end - 1) == ',';
  item.value = value;
  return item;
}

// The items of `file` read as readItems reads them; `take(value, from, end,
// lines, tail)` is told of each and returns false to stop.
template <typename Take>
TextItems readEach(InputFile& file, std::size_t most, std::size_t keepBytes, Take take) {
  LineNumberingInput lines(file);
  Tail tail(lines);
  TextReader reader(tail);
  TextItems read;
  std::string value;
  while (read.count < most) {
    std::uint64_t from = reader.offset();
    lines.forgetBefore(from);
    if (!readOne(reader, value, keepBytes, read)) break;
    ++read.count;
    if (!take(value, from, reader.offset(), lines, tail, read)) break;
  }
  read.stop = reader.offset();
  return read;
}

}  // namespace

TextItems readItems(InputFile& file, const ItemLimits& limits) {
  return readEach(file, limits.read, limits.keepBytes,
                  [&limits](const std::string& value, std::uint64_t from, std::uint64_t end,
                            const LineNumberingInput& lines, const Tail& tail, TextItems& read) {
                    bool kept = read.items.size() < limits.keep;
                    if (!kept && (read.watched || value != limits.watch)) return true;
                    TextItem item = placed(value, from, end, lines, tail);
                    if (kept) {
                      read.items.push_back(std::move(item));
                    } else {
                      read.watched = std::move(item);
                    }
                    return true;
                  });
}

TextItems eachItem(InputFile& file, std::size_t keepBytes,
                   const std::function<void(TextItem&)>& take) {
  return readEach(file, SIZE_MAX, keepBytes,
                  [&take](const std::string& value, std::uint64_t from, std::uint64_t end,
                          const LineNumberingInput& lines, const Tail& tail, TextItems&) {
                    TextItem item = placed(value, from, end, lines, tail);
                    take(item);
                    return true;
                  });
}

TextItems readItems(const std::string& bytes, const ItemLimits& limits) {
  MemoryFile input(bytes);
  return readItems(input, limits);
}

}  // namespace meridox::check
