#include "check/text_items.h"

#include <algorithm>
#include <cstring>

#include "platform/memory_file.h"
#include "platform/run_error.h"
#include "run/text_reader.h"

namespace meridox::check {

LineIndex::LineIndex(const std::string& bytes) {
  for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    lineFeeds_.push_back(at);
  }
}

int LineIndex::lineAt(std::uint64_t offset) const {
  auto before = std::lower_bound(lineFeeds_.begin(), lineFeeds_.end(), offset);
  return static_cast<int>(before - lineFeeds_.begin()) + 1;
}

TextItems readItems(const std::string& bytes, std::size_t limit) {
  MemoryFile input(bytes);
  TextReader reader(input);
  LineIndex lines(bytes);
  TextItems read;
  while (read.items.size() < limit) {
    std::uint64_t from = reader.offset();
    TextItem item;
    try {
      item.value = reader.readTextItem();
    } catch (const RunError&) {
      read.reachedEnd = true;
      break;
    }
    // The reader skips spaces before an item; the item begins after them.
    while (from < bytes.size() && bytes[from] == ' ') ++from;
    item.begin = from;
    item.end = reader.offset();
    item.firstLine = lines.lineAt(item.begin);
    item.lastLine = lines.lineAt(item.end - 1);
    item.endedByComma = bytes[item.end - 1] == ',';
    read.items.push_back(std::move(item));
  }
  read.stop = reader.offset();
  return read;
}

}  // namespace meridox::check
