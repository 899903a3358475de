/*
 * Runs readItems over short inputs held in memory and compares every item's value, lines,
 * terminator and first byte, then the flags and the offset where reading stopped. Further cases
 * cut long values and make a read fail partway. The last two drive LineNumberingInput alone, since
 * the item lines rest on its count. Offsets count from 0, lines from 1.
 */
#include "check/text/text_items.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_file.h"
#include "platform/run_error.h"

namespace meridox::check {
namespace {

struct Expected {
  std::string value;
  int firstLine;
  int lastLine;
  bool endedByComma;
  std::uint64_t begin;
};

// `limit` becomes ItemLimits::read. One larger than the number of items makes the reader run on
// into the end of the bytes.
struct ItemsCase {
  const char* name;
  std::string bytes;
  std::size_t limit;
  std::vector<Expected> items;
  bool reachedEnd;
  std::uint64_t stop;
  // GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw
  // bytes of the object.
  friend void PrintTo(const ItemsCase& c, std::ostream* os) { *os << c.name; }
};

class TextItemsTest : public ::testing::TestWithParam<ItemsCase> {};

TEST_P(TextItemsTest, TellsWhereEachItemStood) {
  const ItemsCase& c = GetParam();
  TextItems read = readItems(c.bytes, {.read = c.limit});
  // Fatal on a mismatch, because the loop indexes `read.items` by the expected count.
  ASSERT_EQ(read.items.size(), c.items.size());
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i + 1));
    EXPECT_EQ(read.items[i].value, c.items[i].value);
    EXPECT_EQ(read.items[i].firstLine, c.items[i].firstLine);
    EXPECT_EQ(read.items[i].lastLine, c.items[i].lastLine);
    EXPECT_EQ(read.items[i].endedByComma, c.items[i].endedByComma);
    EXPECT_EQ(read.items[i].begin, c.items[i].begin);
  }
  EXPECT_EQ(read.reachedEnd, c.reachedEnd);
  EXPECT_EQ(read.stop, c.stop);
}

// In CommaKeepsTheLine the bytes are a at 0, the comma at 1, b at 2, CR LF at 3 and 4, c at 5, so
// reading stops at 8. StopsAtTheLimit leaves the loop once two items are counted, without trying a
// third, so reachedEnd stays false. The Ctrl-Z literal is split because b is a hex digit and would
// join the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextItemsTest,
    ::testing::Values(
        ItemsCase{"CommaKeepsTheLine",
                  "a,b\r\nc\r\n",
                  9,
                  {{"a", 1, 1, true, 0}, {"b", 1, 1, false, 2}, {"c", 2, 2, false, 5}},
                  true,
                  8},
        ItemsCase{"QuotedOverTwoLines",
                  "\"x\r\ny\"\r\nz\r\n",
                  9,
                  {{"x\r\ny", 1, 2, false, 0}, {"z", 3, 3, false, 8}},
                  true,
                  11},
        ItemsCase{"SkippedBlanksAreNotTheItem", "   a\r\n", 9, {{"a", 1, 1, false, 3}}, true, 6},
        ItemsCase{"LineFeedOnlyJoinsLines", "a\nb\r\n", 9, {{"ab", 1, 2, false, 0}}, true, 5},
        ItemsCase{"StopsAtACtrlZ",
                  "a\r\n\x1a"
                  "b\r\n",
                  9,
                  {{"a", 1, 1, false, 0}},
                  true,
                  3},
        ItemsCase{"StopsAtTheLimit",
                  "a\r\nb\r\nc\r\n",
                  2,
                  {{"a", 1, 1, false, 0}, {"b", 2, 2, false, 3}},
                  false,
                  6}),
    [](const auto& info) { return std::string(info.param.name); });

// An item of any length costs only the bytes kept; where it stood is told whole.
TEST(TextItemsReadTest, KeepsTheFirstBytesOfEachItemAsAsked) {
  TextItems read = readItems("abcdef\r\n\"gh\r\nij\"\r\nk\r\n", {.read = 2, .keepBytes = 3});
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[0].value, "abc");
  EXPECT_EQ(read.items[0].end, 8u);
  EXPECT_EQ(read.items[1].value, "gh\r");
  EXPECT_EQ(read.items[1].lastLine, 3);
  EXPECT_EQ(read.stop, 18u);
}

// Bytes, then a read that fails.
class FailingFile : public InputFile {
 public:
  explicit FailingFile(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    if (given_) throw RunError(err::kDeviceIoError);
    given_ = true;
    // Whatever does not fit in `size` is lost, since the next call throws, so the bytes must be
    // short.
    std::size_t n = std::min(size, bytes_.size());
    bytes_.copy(buffer, n);
    return n;
  }

 private:
  std::string bytes_;
  bool given_ = false;
};

TEST(TextItemsReadTest, AFailingReadStopsTheReaderWithItsNumber) {
  FailingFile file("a\r\nb\r\nc");
  TextItems read = readItems(file, {.read = 9});
  // The c has no terminator, so the reader asks for more and meets the error; the unfinished item
  // is not counted.
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[1].value, "b");
  EXPECT_TRUE(read.reachedEnd);
  EXPECT_EQ(read.failure, err::kDeviceIoError);

  // A plain end also sets reachedEnd; only `failure` tells the two apart.
  TextItems ended = readItems("a\r\n", {.read = 9});
  EXPECT_TRUE(ended.reachedEnd);
  EXPECT_EQ(ended.failure, 0);
}

// The lines as the reads pass them, read a few bytes at a time.
TEST(LineNumberingInputTest, ALineFeedBelongsToTheLineItEnds) {
  MemoryFile file("ab\r\n\ncd", 2);
  LineNumberingInput lines(file);
  char buffer[16];
  // Each pass overwrites the buffer, so a line feed's offset must add the bytes already passed:
  // the first is at 1 in the second read, 2 + 1 = 3.
  while (lines.read(buffer, sizeof buffer) > 0) {
  }
  EXPECT_EQ(lines.lineAt(0), 1u);
  EXPECT_EQ(lines.lineAt(3), 1u);  // the first LF
  EXPECT_EQ(lines.lineAt(4), 2u);  // an empty line's LF
  EXPECT_EQ(lines.lineAt(5), 3u);
  EXPECT_EQ(lines.lineAt(99), 3u);
}

TEST(LineNumberingInputTest, ForgettingKeepsTheCountOfTheLinesBefore) {
  MemoryFile file("a\nb\nc\nd");
  LineNumberingInput lines(file);
  char buffer[16];
  ASSERT_EQ(lines.read(buffer, sizeof buffer), 7u);
  lines.forgetBefore(4);  // the line feeds at 1 and 3
  EXPECT_EQ(lines.lineAt(4), 3u);
  EXPECT_EQ(lines.lineAt(5), 3u);
  EXPECT_EQ(lines.lineAt(6), 4u);
}

}  // namespace
}  // namespace meridox::check
