/*
 * Feeds terminal byte streams to a VirtualScreen and reads back colours, row text, the cursor,
 * replies and a dump. The colour cases share one parameterised test; the other tests each state
 * one behaviour. Each test builds its own screen, so no state carries over. Positions are row
 * first, then column, both counted from 1.
 */
#include "e2e/virtual_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace meridox::e2e {
namespace {

struct ColourCase {
  const char* sgr;  // the parameters of one SGR sequence
  int ansi;         // the index the emulator reports
  // Red and blue trade bits between the two numberings while green and the bright bit stay: 33 is
  // 1+2 in one and 4+2 in the other, 91 is 8+1 and 8+4.
  int textMode;     // the same colour's text-mode number
  friend void PrintTo(const ColourCase& c, std::ostream* out) { *out << "SGR " << c.sgr; }
};

class ColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourTest, ReportsTheIndexInBothOrders) {
  VirtualScreen screen;
  // The reset before Y proves that a colour belongs to its cell: X keeps its own after the pen has
  // gone back to the default.
  screen.feed(std::string("\x1b[") + GetParam().sgr + "mX\x1b[0mY");
  EXPECT_EQ(screen.colourAt({1, 1}), GetParam().ansi);
  EXPECT_EQ(screen.textColourAt({1, 1}), GetParam().textMode);
  EXPECT_EQ(screen.colourAt({1, 2}), kDefaultColour);
  EXPECT_EQ(screen.textColourAt({1, 2}), kDefaultColour);
}

INSTANTIATE_TEST_SUITE_P(
    Sgr, ColourTest,
    ::testing::Values(ColourCase{"30", 0, 0}, ColourCase{"31", 1, 4}, ColourCase{"32", 2, 2},
                      ColourCase{"33", 3, 6}, ColourCase{"34", 4, 1}, ColourCase{"35", 5, 5},
                      ColourCase{"36", 6, 3}, ColourCase{"37", 7, 7}, ColourCase{"90", 8, 8},
                      ColourCase{"91", 9, 12}, ColourCase{"92", 10, 10}, ColourCase{"93", 11, 14},
                      ColourCase{"94", 12, 9}, ColourCase{"95", 13, 13}, ColourCase{"96", 14, 11},
                      ColourCase{"97", 15, 15}, ColourCase{"38;5;196", 196, 196},
                      ColourCase{"39", kDefaultColour, kDefaultColour},
                      ColourCase{"38;2;1;2;3", kRgbColour, kRgbColour}),
    [](const auto& info) {
      // Test names may hold letters, digits and underscores, so "38;5;196" has to become
      // Sgr38_5_196.
      std::string name = std::string("Sgr") + info.param.sgr;
      for (char& ch : name) ch = ch == ';' ? '_' : ch;
      return name;
    });

TEST(VirtualScreen, StartsBlankWithTheCursorHome) {
  VirtualScreen screen;
  for (int row = 1; row <= VirtualScreen::kRows; ++row) EXPECT_EQ(screen.rowText(row), "");
  EXPECT_EQ(screen.cursor(), (Position{1, 1}));
}

TEST(VirtualScreen, ReadsRowsAndTheCursorAfterPositioning) {
  VirtualScreen screen;
  // Reading a row drops trailing blanks but keeps leading ones. The z lands in the last cell
  // without scrolling, and "cd" fills columns 5 and 6 of row 3, which leaves the cursor at column
  // 7.
  screen.feed("  ab  \r\n\x1b[25;80Hz\x1b[3;5Hcd");
  EXPECT_EQ(screen.rowText(1), "  ab");
  EXPECT_EQ(screen.rowText(2), "");
  EXPECT_EQ(screen.rowText(3), "    cd");
  EXPECT_EQ(screen.rowText(25), std::string(79, ' ') + "z");
  EXPECT_EQ(screen.cursor(), (Position{3, 7}));
  EXPECT_TRUE(screen.isInked({3, 5}));
  EXPECT_FALSE(screen.isInked({1, 1}));  // a written blank
  EXPECT_FALSE(screen.isInked({2, 1}));  // never written
}

TEST(VirtualScreen, SendsTheTerminalsAnswersToTheReplyHandler) {
  VirtualScreen screen;
  std::string replies;
  screen.onReply([&](std::string_view reply) { replies += reply; });
  screen.feed("\x1b[4;9H\x1b[6n");
  EXPECT_EQ(replies, "\x1b[4;9R");
}

TEST(VirtualScreen, DumpNumbersEveryRow) {
  VirtualScreen screen;
  screen.feed("top\x1b[25;1Hbottom");
  std::string dump = screen.dump();
  EXPECT_NE(dump.find(" 1|top\n"), std::string::npos);
  EXPECT_NE(dump.find("25|bottom\n"), std::string::npos);
}

}  // namespace
}  // namespace meridox::e2e
