/*
 * Tests the hold list review at two levels. The table of cases installs a list in a whole setup,
 * runs the full check, and compares the topics with problems, the exit status and one topic's
 * text. The tests after it call reachOf and matchingEntry directly on bytes in memory, which pins
 * down where the limit and the end marker cut the list.
 */
#include "check/hold_list_check.h"

#include <gmock/gmock.h>

#include "testing/setup_fixture.h"

namespace meridox::check {
namespace {

using ::testing::HasSubstr;

// Makes one entry a line for the numbers from `from` to `to`, both included: numbered(1, 502) runs
// from 5551001 to 5551502. The entries differ and are seven bytes long, so a long list brings up
// no duplicates or overlong entries that would blur the case. Starting at 1 makes an entry's
// number its line.
std::string numbered(int from, int to) {
  std::string lines;
  for (int n = from; n <= to; ++n) lines += "555" + std::to_string(1000 + n) + "\r\n";
  return lines;
}

struct HoldListCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold no blanks or
  // punctuation.
  const char* name;
  // nullopt installs no list at all, while "" installs a file of zero bytes; the two end in
  // different errors.
  std::optional<std::string> holdList;
  // Warnings and errors only. A note does not show up here, which is why a case can expect text
  // under kBlankInEntry and still have an empty set.
  std::set<Topic> problems;
  // In these cases 0 goes with no problems, 1 with warnings alone and 2 with at least one error.
  int exitStatus;
  Topic topic = Topic::kHoldSummary;  ///< whose text must hold `says`
  const char* says = "";
  // Makes a failing test print the case's name in place of the struct's raw bytes. As a friend
  // defined in the class it is found through its argument's type.
  friend void PrintTo(const HoldListCase& c, std::ostream* os) { *os << c.name; }
};

class HoldListCheckTest : public SetupTest, public ::testing::WithParamInterface<HoldListCase> {};

TEST_P(HoldListCheckTest, FindsTheEntriesThatCannotWork) {
  const HoldListCase& c = GetParam();
  // The list has to be set before install() writes the setup, and check() reads what was
  // installed.
  holdList = c.holdList;
  install();
  Report report = check();
  // The whole report is printed on a mismatch, since the sets of topics do not show which entry
  // raised one.
  EXPECT_EQ(problems(report), c.problems) << renderReport(report, false);
  EXPECT_EQ(report.exitStatus(), c.exitStatus);
  EXPECT_THAT(textOf(report, c.topic), HasSubstr(c.says));
}

// Since the full check runs, a list that cannot be opened or has no end marker also raises
// kRunEnd. The literals after a byte-order mark are split because \xBF would otherwise take the
// digits of 5551234 into its escape. Quotes keep blanks in an entry: seven digits and five blanks
// fill 12 bytes and can match, while one blank makes 8 and cannot. The cases with 499, 500 and 502
// numbered entries stand on both sides of the limit.
INSTANTIATE_TEST_SUITE_P(
    Lists, HoldListCheckTest,
    ::testing::Values(
        HoldListCase{"Clean",
                     "5551234\r\n555 010 0199\r\nEOF\r\n",
                     {},
                     0,
                     Topic::kHoldSummary,
                     "3 entries; a run compares a station ID with 2 of them and stops at \"EOF\" "
                     "on line 3"},
        HoldListCase{"ByteOrderMarkBeforeTheFirstEntry",
                     "\xEF\xBB\xBF"
                     "5551234\r\nEOF\r\n",
                     {Topic::kByteOrderMark},
                     1,
                     Topic::kByteOrderMark,
                     "the list starts with the byte-order mark \"\\xEF\\xBB\\xBF\" that an editor "
                     "wrote"},
        HoldListCase{"ZeroBytes",
                     "",
                     {Topic::kNoEndMarker, Topic::kRunEnd},
                     2,
                     Topic::kHoldSummary,
                     "0 entries; a run compares a station ID with all of them and finds no "
                     "\"EOF\""},
        // Only the file's first bytes can be a mark an editor wrote.
        HoldListCase{"ByteOrderMarkAfterLeadingBlanks",
                     "  \xEF\xBB\xBF"
                     "5551234\r\nEOF\r\n",
                     {},
                     0,
                     Topic::kHoldSummary,
                     "2 entries; a run compares a station ID with 1 of them"},
        HoldListCase{"Missing",
                     std::nullopt,
                     {Topic::kHoldListUnreadable, Topic::kRunEnd},
                     2,
                     Topic::kHoldListUnreadable,
                     "a run cannot open it: " /* the full name follows */},
        HoldListCase{
            "WithoutEndMarker",
            "5551234\r\n",
            {Topic::kNoEndMarker, Topic::kRunEnd},
            2,
            Topic::kNoEndMarker,
            "for a sender not on it, a run fails with error 62 (Input past end of file) while "
            "screening the station ID"},
        HoldListCase{"EndMarkerWithTab",
                     "5551234\r\nEOF\t\r\n",
                     {Topic::kLookAlikeEnd, Topic::kNoEndMarker, Topic::kRunEnd},
                     2,
                     Topic::kLookAlikeEnd,
                     "line 2: \"EOF\\t\" looks like the end marker \"EOF\" but is not one"},
        HoldListCase{"LowerCaseEndMarker",
                     "5551234\r\neof\r\nEOF\r\n",
                     {Topic::kLookAlikeEnd},
                     1,
                     Topic::kLookAlikeEnd,
                     "line 2: \"eof\""},
        HoldListCase{"Duplicates",
                     "5551234\r\n5559999\r\n5551234\r\nEOF\r\n",
                     {Topic::kDuplicate},
                     1,
                     Topic::kDuplicate,
                     "line 3: \"5551234\" repeats line 1"},
        HoldListCase{"EntriesPastThe500th",
                     numbered(1, 502),
                     {Topic::kPastLimit},
                     1,
                     Topic::kPastLimit,
                     "2 entries past the 500th, from line 501 on, can never match: \"5551501\", "
                     "\"5551502\""},
        HoldListCase{"EndMarkerAsThe501stEntry",
                     numbered(1, 500) + "EOF\r\n",
                     {},
                     0,
                     Topic::kEndNotReached,
                     "\"EOF\" on line 501 is never reached"},
        HoldListCase{"EndMarkerAsThe500thEntry",
                     numbered(1, 499) + "EOF\r\n",
                     {},
                     0,
                     Topic::kHoldSummary,
                     "with 499 of them and stops at \"EOF\" on line 500"},
        HoldListCase{"EntriesAfterTheEndMarker",
                     "5551234\r\nEOF\r\n5550001\r\n5550002\r\n",
                     {Topic::kAfterEndMarker},
                     1,
                     Topic::kAfterEndMarker,
                     "2 entries after \"EOF\", from line 3 on, can never match"},
        HoldListCase{"QuotedBlanksFillingTheCut",
                     "\"5551234     \"\r\nEOF\r\n",
                     {},
                     0,
                     Topic::kBlankInEntry,
                     "blanks included"},
        HoldListCase{"QuotedLeadingBlank",
                     "\" 5551234\"\r\nEOF\r\n",
                     {},
                     0,
                     Topic::kBlankInEntry,
                     "whose column 46 is blank"},
        HoldListCase{"QuotedTrailingBlankTooShort",
                     "\"5551234 \"\r\nEOF\r\n",
                     {Topic::kBlankInEntry},
                     1,
                     Topic::kBlankInEntry,
                     "it never matches"},
        HoldListCase{"TrailingTabKeptByTheReader",
                     "5551234\t\r\nEOF\r\n",
                     {Topic::kBlankInEntry},
                     1,
                     Topic::kBlankInEntry,
                     "holds a tab"},
        HoldListCase{"LongerThanAStationId",
                     "1234567890123\r\nEOF\r\n",
                     {Topic::kEntryTooLong},
                     1,
                     Topic::kEntryTooLong,
                     "is 13 bytes long"},
        HoldListCase{"BlankLine",
                     "5551234\r\n\r\nEOF\r\n",
                     {Topic::kEmptyEntry},
                     1,
                     Topic::kEmptyEntry,
                     "line 2: an empty entry"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HoldListReachTest, ComparesUpToTheEndMarkerOrThe500thEntry) {
  auto reach = [](const std::string& bytes) {
    // With no bound on what is kept, readItems drops nothing, so the stop at 500 below comes from
    // reachOf itself.
    return reachOf(readItems(bytes, std::numeric_limits<std::size_t>::max()));
  };
  HoldListReach ended = reach("a\r\nEOF\r\nb\r\n");
  // The marker is the second entry, index 1, so a single entry is compared and "b" is not counted.
  EXPECT_EQ(ended.compared, 1u);
  EXPECT_EQ(ended.endMarker, 1u);
  EXPECT_FALSE(ended.runsOut);
  HoldListReach out = reach("a\r\nb\r\n");
  EXPECT_EQ(out.compared, 2u);
  EXPECT_TRUE(out.runsOut);
  // The marker is entry 601, at index 600. A run stops 100 entries before it, so it neither
  // reaches the marker nor comes to the end of the list.
  HoldListReach full = reach(numbered(1, 600) + "EOF\r\n");
  EXPECT_EQ(full.compared, 500u);
  EXPECT_FALSE(full.endMarker);
  EXPECT_FALSE(full.runsOut);
}

TEST(HoldListMatchTest, TheEndMarkerComesBeforeAnyMatch) {
  TextItems entries = readItems("5551234\r\nEOF\r\n5559999\r\n", 100);
  EXPECT_EQ(matchingEntry(entries, "5551234"), 0u);
  // The text is in the list, but as the marker: a sender calling itself "EOF" is not held.
  EXPECT_EQ(matchingEntry(entries, "EOF"), std::nullopt);
  // This number is listed, but after the marker, where a run no longer looks.
  EXPECT_EQ(matchingEntry(entries, "5559999"), std::nullopt);
}

}  // namespace
}  // namespace meridox::check
