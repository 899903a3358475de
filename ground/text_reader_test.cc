/*
 * Feeds byte strings held in memory through TextReader and compares items, reported lengths and
 * offsets with expected values. Item cases go through readAll and readAllCapped, which read until
 * the reader throws and require the error to be 62. The same bytes are fed in different chunk
 * sizes, and long runs are laid across the ends of the buffer, because the reader carries its
 * state from one refill to the next. The remaining tests cover the number of file reads, the scan
 * for stop bytes and repeated reads after the end.
 */
#include "ground/text_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>

#include "platform/memory/memory_file.h"
#include "platform/run_error.h"

namespace meridox {
namespace {

using ::testing::ElementsAreArray;

// Returned afresh, or read into one string that still holds the last item
// (and, before the first, text that must not show through).
enum class Storage { kFresh, kReused };

// Every item up to the end; the end must be error 62.
std::vector<std::string> readAll(const std::string& bytes, std::size_t chunk,
                                 Storage storage = Storage::kFresh) {
  MemoryFile file(bytes, chunk);
  TextReader reader(file);
  std::vector<std::string> items;
  std::string reused = "  \"left over, ";
  for (;;) {
    try {
      if (storage == Storage::kFresh) {
        items.push_back(reader.readTextItem());
      } else {
        reader.readTextItem(reused);
        items.push_back(reused);
      }
    } catch (const RunError& error) {
      // A wrong number is recorded as a failure, but the items read so far still go back for the
      // caller's comparison.
      EXPECT_EQ(error.number(), 62);
      return items;
    }
    // Apart from this limit only an exception ends the loop, so a reader that kept returning empty
    // items at the end would hang the test. The tables expect a handful of items, far below 1000.
    if (items.size() > 1000) {
      ADD_FAILURE() << "no end";
      return items;
    }
  }
}

struct ReaderCase {
  const char* name;
  // A std::string rather than a C string, so that a case can hold a NUL: "a\0b"s keeps three
  // bytes.
  std::string bytes;
  std::vector<std::string> items;
  friend void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }
};

class TextReaderTest : public ::testing::TestWithParam<ReaderCase> {};

// Every item up to the end, keeping at most `most` bytes of each, beside the
// whole length that each read reports.
std::vector<std::pair<std::string, std::uint64_t>> readAllCapped(const std::string& bytes,
                                                                 std::size_t chunk,
                                                                 std::size_t most) {
  MemoryFile file(bytes, chunk);
  TextReader reader(file);
  std::vector<std::pair<std::string, std::uint64_t>> items;
  std::string kept = "left over";
  for (;;) {
    try {
      // The length counts what the cap cut off: "one" read with `most` 2 leaves "on" in `kept` and
      // returns 3.
      std::uint64_t length = reader.readTextItem(kept, most);
      items.emplace_back(kept, length);
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), 62);
      return items;
    }
    if (items.size() > 1000) {
      ADD_FAILURE() << "no end";
      return items;
    }
  }
}

TEST_P(TextReaderTest, ReadsItemsByTheRules) {
  const ReaderCase& c = GetParam();
  // Small chunks split what belongs together, such as CR and LF or a row of trailing spaces, so
  // the count of pending spaces and the note of a dropped line feed have to outlive a refill.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 16}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    EXPECT_THAT(readAll(c.bytes, chunk), ElementsAreArray(c.items));
    EXPECT_THAT(readAll(c.bytes, chunk, Storage::kReused), ElementsAreArray(c.items));
  }
}

// A capped read keeps the item's first bytes and tells its whole length, and
// still reads the item to its end: the items after it are the same.
TEST_P(TextReaderTest, KeepsOnlyAsMuchAsAsked) {
  const ReaderCase& c = GetParam();
  // 0 keeps nothing and must still empty the reused string; 100 is longer than any item in the
  // table and so equals a whole read.
  for (std::size_t most : {0, 1, 2, 3, 5, 100}) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 16}) {
      SCOPED_TRACE("at most " + std::to_string(most) + ", chunk " + std::to_string(chunk));
      std::vector<std::pair<std::string, std::uint64_t>> expected;
      for (const std::string& item : c.items)
        expected.emplace_back(item.substr(0, most), item.size());
      EXPECT_THAT(readAllCapped(c.bytes, chunk, most), ElementsAreArray(expected));
    }
  }
}

using namespace std::string_literals;

// In "a \n \n b \n\r\n" the space after a waits, the one between the line feeds makes two, and b
// proves both to be inside: with the space before b the value is "a   b". The space after b is
// followed by nothing that counts and goes, as does the CR right after a line feed. The lambda's
// test names may hold only letters, digits and underscores, so case names must too.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextReaderTest,
    ::testing::Values(
        ReaderCase{"CommaAndLineEnd", "one,two\r\n", {"one", "two"}},
        ReaderCase{"BlanksAroundRemoved", "   abc  \r\n", {"abc"}},
        ReaderCase{"TrailingTabKept", "\tabc\t\r\n", {"abc\t"}},
        ReaderCase{"QuotedKeepsComma", "\"a, b\"\r\nnext\r\n", {"a, b", "next"}},
        ReaderCase{"QuotedKeepsBlanksAndLines", "\" x \r\n y \"\r\n", {" x \r\n y "}},
        ReaderCase{"QuotedThenSpacesThenComma", "\"a\"   ,b\r\n", {"a", "b"}},
        ReaderCase{"QuotedThenOtherByteBeginsNextItem", "\"a\"b\r\n", {"a", "b"}},
        // Only spaces are skipped after the closing quote: a tab
        // begins the next item, which the comma then ends empty.
        ReaderCase{"QuotedThenTabBeginsNextItem", "\"a\"\t,b\r\n", {"a", "", "b"}},
        ReaderCase{"QuotedThenSpacesAndTab", "\"a\"  \tb\r\n", {"a", "b"}},
        ReaderCase{"LeadingTabsAndSpacesMixed", " \t \tabc \t\r\n", {"abc \t"}},
        ReaderCase{"LeadingBlanksAfterADroppedLf", "\n \t ab\r\n", {"ab"}},
        ReaderCase{"LeadingBlanksAfterADroppedNul", "\0\t \tab\r\n"s, {"ab"}},
        ReaderCase{"LeadingBlanksAroundDroppedBytes", "\t\n \0\tab\r\n"s, {"ab"}},
        ReaderCase{"QuoteAfterADroppedLfIsQuoted", "\n \"ab\"cd\r\n", {"ab"}},
        ReaderCase{"QuotedRunsToTheEnd", "\"abc", {"abc"}},
        ReaderCase{"QuoteAfterTabIsQuoted", "\t\"ab\"cd\r\n", {"ab"}},
        ReaderCase{"QuoteAfterTabToTheEnd", "\t\"ab", {"ab"}},
        ReaderCase{"LineFeedOnlyRunsTogether", "ab\ncd\nef\n", {"abcdef"}},
        ReaderCase{"CrAfterDroppedLfDropped", "ab\n\rcd\r\n", {"abcd"}},
        ReaderCase{"CrOnlyEndsItemWithoutLf", "ab\rcd\r", {"ab", "cd"}},
        ReaderCase{"OnlyOneLfTakenAfterCr", "ab\r\n\ncd\r\n", {"ab", "cd"}},
        ReaderCase{"NulDropped", "a\0b\r\n\"c\0d\"\r\n"s, {"ab", "cd"}},
        ReaderCase{"EmptyLineGivesEmptyItem", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        ReaderCase{"SpacesLineGivesEmptyItem", "a\r\n   \r\nb\r\n", {"a", "", "b"}},
        ReaderCase{"EmptyBetweenCommas", "a,,b\r\n", {"a", "", "b"}},
        ReaderCase{"LastLineWithoutLineEnd", "a\r\nb", {"a", "b"}},
        ReaderCase{"CtrlZEndsForGood",
                   "a\r\nb\x1a"
                   "c\r\nd\r\n",
                   {"a", "b"}},
        ReaderCase{"CtrlZInsideQuotes",
                   "\"ab\x1a"
                   "cd\"\r\n",
                   {"ab"}},
        ReaderCase{"LeadingCtrlZ",
                   "\x1a"
                   "abc\r\n",
                   {}},
        ReaderCase{"Empty", "", {}}, ReaderCase{"OnlySpaces", "     ", {}},
        ReaderCase{"LoneLineFeedIsAnItem", "\n", {""}},
        ReaderCase{"InnerSpacesKeptTrailingGone", "a   b  c   \r\nd\r\n", {"a   b  c", "d"}},
        ReaderCase{"SpacesAcrossDroppedLineFeeds", "a \n \n b \n\r\n", {"a   b"}},
        ReaderCase{"BlanksBeforeQuoteAcrossLineFeed", "\t\n \"a b \" c\r\nd\r\n", {"a b ", "d"}},
        ReaderCase{"QuoteInsideUnquotedKept", "ab\"c\"d  \r\n", {"ab\"c\"d"}},
        ReaderCase{"TabsAndSpacesMixedAtTheEnd", "a \t \t  \r\n", {"a \t \t"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the read position stands after each item, and after the final 62.
struct OffsetCase {
  const char* name;
  std::string bytes;
  std::vector<std::uint64_t> offsets;
  friend void PrintTo(const OffsetCase& c, std::ostream* out) { *out << c.name; }
};

class TextReaderOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(TextReaderOffsetTest, TellsThePositionAfterEachItem) {
  const OffsetCase& c = GetParam();
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 16}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    MemoryFile file(c.bytes, chunk);
    TextReader reader(file);
    EXPECT_EQ(reader.offset(), 0u);
    std::vector<std::uint64_t> offsets;
    try {
      for (;;) {
        reader.readTextItem();
        offsets.push_back(reader.offset());
      }
    } catch (const RunError&) {
      // The failing read can still move on: for "a\r\n   " it skips the three spaces before it
      // meets the end, so 3 is followed by 6.
      offsets.push_back(reader.offset());
    }
    EXPECT_THAT(offsets, ElementsAreArray(c.offsets));
  }
}

// Offsets count the terminator as read: "one," ends at 4 and "two\r\n" at 9, where the failing
// read stays. A Ctrl-Z is not counted: peek() adds the bytes before it to the base and empties the
// buffer, so "a\r\nb" leaves 4 after the item and after the 62.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextReaderOffsetTest,
    ::testing::Values(OffsetCase{"CommaAndCrLf", "one,two\r\n", {4, 9, 9}},
                      OffsetCase{"LoneCrLeavesTheNextByte", "ab\rcd\r", {3, 6, 6}},
                      OffsetCase{"QuotedThenBlanksThenComma", "\"a\"  ,b\r\n", {6, 9, 9}},
                      OffsetCase{"LineFeedsRunTogether", "ab\ncd\r\nx", {7, 8, 8}},
                      OffsetCase{"StopsAtTheCtrlZ",
                                 "a\r\nb\x1a"
                                 "c\r\n",
                                 {3, 4, 4}},
                      OffsetCase{"CtrlZInsideQuotes",
                                 "\"ab\x1a"
                                 "cd\"",
                                 {3, 3}},
                      OffsetCase{"TrailingBlanksOnly", "a\r\n   ", {3, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextReaderLongItems, ReadsItemsOfAnyLengthWithoutAReadPerByte) {
  std::string big(300000, 'x');
  const std::string bytes = big + "\r\n\"" + big + "\"\r\n";
  MemoryFile file(bytes, 1 << 16);
  TextReader reader(file);
  EXPECT_EQ(reader.readTextItem(), big);
  EXPECT_EQ(reader.readTextItem(), big);
  // `bytes` holds 600006 bytes. The division counts the full buffers; the 2 leaves room for the
  // rest of the bytes and one read more.
  EXPECT_LE(file.reads(), static_cast<int>(bytes.size() / TextReader::kBufferSize + 2));
}

// The reader scans a whole buffer at a time: a special byte must count
// wherever a read ends, just before it, on it or just after it.
struct BoundaryCase {
  const char* name;
  bool quoted;                     // the long run is opened by a double quote
  std::string tail;                // the bytes after the long run
  std::vector<std::string> items;  // the long run goes in front of the first
  friend void PrintTo(const BoundaryCase& c, std::ostream* out) { *out << c.name; }
};

TEST(TextReaderBoundaries, SpecialBytesCountWhereverAReadEnds) {
  // When CR is the last byte of one read and LF the first of the next, peek() refills between
  // them, so the LF is still taken and b begins the second item. Where a NUL or an unquoted line
  // feed is dropped, the run and b join, hence a first item of "b".
  const std::vector<BoundaryCase> cases = {
      {"LineEnd", false, "\r\nb\r\n", {"", "b"}},
      {"Comma", false, ",b\r\n", {"", "b"}},
      {"NulDropped", false, "\0b\r\n"s, {"b"}},
      {"LineFeedThenCrDropped", false, "\n\rb\r\n", {"b"}},
      {"TrailingSpacesRemoved", false, "   \r\nb\r\n", {"", "b"}},
      {"CtrlZ",
       false,
       "\x1a"
       "b\r\n",
       {""}},
      {"QuoteCloses", true, "\",b\r\n", {"", "b"}},
      {"QuotedNulDropped", true, "\0b\"\r\nc\r\n"s, {"b", "c"}},
      {"QuotedCommaKept", true, ",b\"\r\n", {",b"}},
      {"QuotedCtrlZ",
       true,
       "\x1a"
       "b\"\r\n",
       {""}},
  };
  // No limit from the file, so a read ends where the reader's own buffer is full.
  const std::size_t everything = std::numeric_limits<std::size_t>::max();
  constexpr std::size_t kRead = TextReader::kBufferSize;
  for (std::size_t boundary : {kRead, 2 * kRead, 5 * kRead}) {
    // `length` is the offset of the tail's first byte: it falls on the last two bytes before the
    // boundary, on the first after it and on the one after that.
    for (std::size_t length = boundary - 2; length <= boundary + 1; ++length) {
      for (const BoundaryCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(length) + " bytes");
        // The opening quote takes one byte of the length, so quoted and unquoted tails start at
        // the same offset.
        std::string run(length - (c.quoted ? 1 : 0), 'a');
        std::vector<std::string> items = c.items;
        items.front() = run + items.front();
        EXPECT_THAT(readAll((c.quoted ? "\"" : "") + run + c.tail, everything),
                    ElementsAreArray(items));
      }
    }
  }
}

// A stop byte must count wherever it stands in a run of ordinary bytes, the
// scan's first block and those after it.
TEST(TextReaderScan, FindsAStopByteAtEveryPlaceOfABlock) {
  const std::string after(150, 'b');
  struct StopCase {
    bool quoted;
    char stop;
    std::vector<std::string> items;  // `before` goes in front of the first
  };
  // Bytes that end an item give `after` as a second item; those that are dropped let the two runs
  // join. Inside quotes a CR is an ordinary byte and stays in the value. After a Ctrl-Z nothing
  // follows.
  const std::vector<StopCase> cases = {
      {false, ',', {"", after}}, {false, '\r', {"", after}}, {false, '\n', {after}},
      {false, '\0', {after}},    {false, '\x1a', {""}},      {true, '"', {"", after}},
      {true, '\0', {after}},     {true, '\x1a', {""}},       {true, '\r', {"\r" + after}},
  };
  for (std::size_t at = 0; at < 200; ++at) {
    for (const StopCase& c : cases) {
      SCOPED_TRACE(std::string(c.quoted ? "quoted, " : "") + "byte " + std::to_string(c.stop) +
                   " after " + std::to_string(at));
      const std::string before(at, 'a');
      std::vector<std::string> items = c.items;
      items.front() = before + items.front();
      // A file that is only its Ctrl-Z has no item at all.
      if (!c.quoted && c.stop == '\x1a' && at == 0) items.clear();
      std::string bytes = (c.quoted ? "\"" : "") + before + c.stop + after;
      // Closes the item, unless the stop byte is itself the closing quote. After a Ctrl-Z this
      // quote is never read.
      if (c.quoted && c.stop != '"') bytes += '"';
      EXPECT_THAT(readAll(bytes, std::numeric_limits<std::size_t>::max()), ElementsAreArray(items));
    }
  }
}

TEST(TextReaderEnd, StaysAtTheEndAfterA62) {
  MemoryFile file(
      "a\x1a"
      "b",
      1);
  TextReader reader(file);
  EXPECT_EQ(reader.readTextItem(), "a");
  // At the Ctrl-Z the reader sets ended_, and refill() then returns before it asks the file.
  // Without that the next refill would bring in the "b" behind it; the second attempt shows that a
  // 62 does not clear the mark.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      reader.readTextItem();
      ADD_FAILURE() << "read past the end";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), 62);
    }
  }
}

}  // namespace
}  // namespace meridox
