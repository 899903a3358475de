// The text reader over arbitrary bytes. Whatever the bytes, it ends with 62,
// its items do not depend on how the file hands the bytes out, and each item
// obeys what the reading rules promise for any input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "ground/text_reader.h"
#include "platform/memory/memory_file.h"
#include "platform/run_error.h"

namespace {

using meridox::MemoryFile;
using meridox::RunError;
using meridox::TextReader;

constexpr char kCtrlZ = 0x1a;

bool has(const std::string& item, char ch) { return item.find(ch) != std::string::npos; }

// Every item up to the end, which must be 62 and final.
std::vector<std::string> readAll(std::string_view bytes, std::size_t chunk) {
  MemoryFile file(bytes, chunk);
  TextReader reader(file);
  std::vector<std::string> items;
  for (;;) {
    try {
      items.push_back(reader.readTextItem());
    } catch (const RunError& error) {
      FUZZ_CHECK(error.number() == meridox::err::kInputPastEndOfFile);
      break;
    }
    // Every item takes at least one byte, so there is an end.
    FUZZ_CHECK(items.size() <= bytes.size());
  }
  int readsAtEnd = file.reads();
  try {
    reader.readTextItem();
    FUZZ_CHECK(false && "an item after the end");
  } catch (const RunError& error) {
    FUZZ_CHECK(error.number() == meridox::err::kInputPastEndOfFile);
  }
  FUZZ_CHECK(file.reads() == readsAtEnd);
  // Nothing after a Ctrl-Z is read, beyond the chunk that held it.
  std::size_t ctrlZ = bytes.find(kCtrlZ);
  if (ctrlZ != std::string_view::npos) FUZZ_CHECK(file.handedOut() <= ctrlZ + chunk);
  return items;
}

void checkItems(std::string_view bytes, const std::vector<std::string>& items) {
  std::size_t total = 0;
  for (const std::string& item : items) {
    total += item.size();
    FUZZ_CHECK(!has(item, kCtrlZ));
    FUZZ_CHECK(!has(item, '\0'));
    // A quoted item holds no quote; an unquoted one never begins with one.
    FUZZ_CHECK(item.empty() || item[0] != '"');
    if (has(item, '"')) {
      // So this one was unquoted: no separator in it, blanks stripped.
      FUZZ_CHECK(!has(item, ',') && !has(item, '\r') && !has(item, '\n'));
      FUZZ_CHECK(item[0] != ' ' && item[0] != '\t' && item.back() != ' ');
    }
  }
  // Each byte of the file lands in one item at most.
  std::size_t beforeCtrlZ = std::min(bytes.find(kCtrlZ), bytes.size());
  FUZZ_CHECK(total <= beforeCtrlZ);
  FUZZ_CHECK(items.size() <= beforeCtrlZ);
}

// A capped read keeps the first `most` bytes of each item and tells its whole
// length, and reads the same items as a whole read.
void checkCapped(std::string_view bytes, const std::vector<std::string>& whole, std::size_t most) {
  MemoryFile file(bytes, 7);
  TextReader reader(file);
  std::string kept;
  for (const std::string& item : whole) {
    FUZZ_CHECK(reader.readTextItem(kept, most) == item.size());
    FUZZ_CHECK(kept == item.substr(0, most));
  }
  try {
    reader.readTextItem(kept, most);
    FUZZ_CHECK(false && "an item after the end");
  } catch (const RunError& error) {
    FUZZ_CHECK(error.number() == meridox::err::kInputPastEndOfFile);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> whole = readAll(bytes, std::size_t{1} << 20);
  checkItems(bytes, whole);
  std::size_t odd = size == 0 ? 1 : 1 + data[0] % 13;
  for (std::size_t chunk : {std::size_t{1}, odd}) FUZZ_CHECK(readAll(bytes, chunk) == whole);
  checkCapped(bytes, whole, odd - 1);
  return 0;
}
