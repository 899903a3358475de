#include "check/text/text_items.h"

#include <gtest/gtest.h>

namespace meridox::check {
namespace {

struct Expected {
  std::string value;
  int firstLine;
  int lastLine;
  bool endedByComma;
  std::uint64_t begin;
};

struct ItemsCase {
  const char* name;
  std::string bytes;
  std::size_t limit;
  std::vector<Expected> items;
  bool reachedEnd;
  std::uint64_t stop;
  friend void PrintTo(const ItemsCase& c, std::ostream* os) { *os << c.name; }
};

class TextItemsTest : public ::testing::TestWithParam<ItemsCase> {};

TEST_P(TextItemsTest, TellsWhereEachItemStood) {
  const ItemsCase& c = GetParam();
  TextItems read = readItems(c.bytes, c.limit);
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

TEST(LineIndexTest, ALineFeedBelongsToTheLineItEnds) {
  LineIndex lines("ab\r\n\ncd");
  EXPECT_EQ(lines.lineAt(0), 1);
  EXPECT_EQ(lines.lineAt(3), 1);  // the first LF
  EXPECT_EQ(lines.lineAt(4), 2);  // an empty line's LF
  EXPECT_EQ(lines.lineAt(5), 3);
  EXPECT_EQ(lines.lineAt(99), 3);
}

}  // namespace
}  // namespace meridox::check
