/*
 * Tests the hold-list reader, the near-miss search and its sentences on lists kept in a fake file
 * system. The case table goes through listOf, which turns raw bytes into HoldEntries, and
 * missesOf, which boils the search result down to short labels. The other tests look at reach,
 * line numbers, the length limit, and failures that must come out as run errors.
 */
#include "check/log/near_miss.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/run_error.h"
#include "testing/error_of.h"
#include "testing/fake_platform.h"

namespace meridox::check {
namespace {

// Gives the bytes to the reader as a file found by a relative name, so the working directory must
// be set first. The entries own their text and outlive the fake.
HoldEntries listOf(const std::string& bytes) {
  fake::FakePlatform fake;
  fake.files().addFile("/start/HOLD.LST", bytes);
  fake.files().setCwd("/start");
  return readHoldEntries(fake.platform().files, "HOLD.LST");
}

// The count is 2 because a sender with none forwarded is skipped. Each label ends in one blank
// before the value, so an entry of three blanks shows as "spelling" and four blanks.
std::vector<std::string> missesOf(const std::string& sender, const std::string& list,
                                  const std::string& country) {
  std::vector<std::string> found;
  for (const NearMiss& miss :
       findNearMisses({ForwardedSender{sender, 2, "12-22-2026"}}, listOf(list), country)) {
    const char* kind = miss.kind == MissKind::kSpelling      ? "spelling "
                       : miss.kind == MissKind::kCountryCode ? "country "
                                                             : "out of reach ";
    found.push_back(kind + miss.entry.value);
  }
  return found;
}

struct MissCase {
  const char* name;
  std::string sender;
  std::string list;
  std::string country;
  std::vector<std::string> misses;
  // Makes a failure name the case instead of dumping the struct's bytes.
  friend void PrintTo(const MissCase& c, std::ostream* os) { *os << c.name; }
};

class NearMissTest : public ::testing::TestWithParam<MissCase> {};

TEST_P(NearMissTest, FindsTheEntriesASenderSlippedPast) {
  const MissCase& c = GetParam();
  EXPECT_EQ(missesOf(c.sender, c.list, c.country), c.misses);
}

const std::string kList = "555 010 0199\r\nEOF\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, NearMissTest,
    ::testing::Values(
        MissCase{"Spacing", "5550100199", kList, "", {"spelling 555 010 0199"}},
        MissCase{"Dashes", "555-010-0199", kList, "", {"spelling 555 010 0199"}},
        MissCase{"Parentheses", "(555) 010-0199", kList, "", {"spelling 555 010 0199"}},
        MissCase{"DotsAndSlashes", "555.010/0199", kList, "", {"spelling 555 010 0199"}},
        MissCase{"ALeadingPlus", "+5550100199", kList, "", {"spelling 555 010 0199"}},
        MissCase{"APlusInsideStays", "555+0100199", kList, "", {}},
        MissCase{"Case", "acme fax", "ACME FAX\r\nEOF\r\n", "", {"spelling ACME FAX"}},
        MissCase{"QuotedBlanksAroundAnEntry",
                 "5550100199",
                 "\" 555 010 0199 \"\r\nEOF\r\n",
                 "",
                 {"spelling  555 010 0199 "}},
        MissCase{"ACountryPrefixWithoutTheOption", "+1 555 010 0199", kList, "", {}},
        MissCase{
            "ACountryPrefixOnTheSender", "+1 555 010 0199", kList, "1", {"country 555 010 0199"}},
        MissCase{"ACountryPrefixOnTheEntry",
                 "555-010-0199",
                 "+1 (555) 010 0199\r\nEOF\r\n",
                 "1",
                 {"country +1 (555) 010 0199"}},
        MissCase{"AnotherCountryCode", "+44 555 010 0199", kList, "1", {}},
        MissCase{"AnExactMatchIsNone",
                 "555 010 0199",
                 "555-010-0199\r\n555 010 0199\r\nEOF\r\n",
                 "1",
                 {}},
        MissCase{"AnEmptySenderAndNoBlankEntry", "", kList, "1", {}},
        MissCase{"AnEmptySenderAndAnEmptyEntry", "", "\r\nEOF\r\n", "", {}},
        MissCase{
            "AnEmptySenderAndAQuotedBlankEntry", "", "\"   \"\r\nEOF\r\n", "1", {"spelling    "}},
        MissCase{"SeveralEntries",
                 "5550100199",
                 "555 010 0199\r\n555-010-0199\r\n5550100198\r\nEOF\r\n",
                 "",
                 {"spelling 555 010 0199", "spelling 555-010-0199"}},
        MissCase{"AnEntryAfterTheEndMarker",
                 "555 010 0199",
                 "EOF\r\n555 010 0199\r\n",
                 "",
                 {"out of reach 555 010 0199"}},
        MissCase{
            "ASpellingAfterTheEndMarkerIsNone", "5550100199", "EOF\r\n555 010 0199\r\n", "", {}},
        MissCase{"ALookAlikeEndMarkerIsAnEntry",
                 "5550100199",
                 "EOF\t\r\neof\r\n555 010 0199\r\nEOF\r\n",
                 "",
                 {"spelling 555 010 0199"}}));

TEST(HoldEntries, AreThoseARunComparesWith) {
  std::string list;
  // Without a marker only the limit applies: entries[499] is the 500th item and the last in reach,
  // and ID501 is the first past it.
  for (int i = 1; i <= 501; ++i) list += "ID" + std::to_string(i) + "\r\n";
  HoldEntries read = listOf(list);
  ASSERT_EQ(read.entries.size(), 501u);
  EXPECT_EQ(read.entries[499].reach, Reach::kSeen);
  EXPECT_EQ(read.entries[500].reach, Reach::kPastLimit);
  EXPECT_EQ(read.entries[500].line, 501u);
  EXPECT_FALSE(read.endMarkerLine);

  // The 500th item may be the end marker; a comma splits a line in two.
  std::string marked;
  // 497 IDs plus A and B make 499 items on 498 lines, so EOF is item 500 and still in reach. It is
  // not stored, which leaves C at index 499.
  for (int i = 1; i <= 497; ++i) marked += "ID" + std::to_string(i) + "\r\n";
  marked += "A,B\r\nEOF\r\nC\r\n";
  read = listOf(marked);
  ASSERT_EQ(read.entries.size(), 500u);
  EXPECT_EQ(read.entries[498].value, "B");
  EXPECT_EQ(read.entries[498].line, 498u);
  EXPECT_EQ(read.entries[498].reach, Reach::kSeen);
  EXPECT_EQ(read.endMarkerLine, 499u);
  EXPECT_EQ(read.entries[499].reach, Reach::kAfterEnd);

  // Back to the first list: ID501 lies past the limit and is not compared for spelling, so its
  // byte-for-byte match is the single miss.
  std::vector<NearMiss> misses =
      findNearMisses({ForwardedSender{"ID501", 1, "01-02-2027"}}, listOf(list), "");
  ASSERT_EQ(misses.size(), 1u);
  EXPECT_EQ(describe(misses[0]),
            "\"ID501\": forwarded 1 time (last 01-02-2027); listed, but out of reach: line 501 of "
            "the hold list comes after the 500 items a run reads");
}

// An entry far longer than any station ID is read past, not kept: what the
// list holds never sets the report's memory.
TEST(HoldEntries, ALongEntryIsPassedOverAndTheOpenFailsAsARunsDoes) {
  std::string longEntry(100000, '5');
  HoldEntries read =
      listOf(std::string(kLongestCompared, '1') + "\r\n" + longEntry + "\r\n555\r\nEOF\r\n");
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0].value, std::string(kLongestCompared, '1'));
  EXPECT_EQ(read.entries[1].value, "555");
  EXPECT_EQ(read.entries[1].line, 3u);
  EXPECT_EQ(read.tooLong, 1u);
  EXPECT_EQ(read.endMarkerLine, 4u);

  fake::FakePlatform fake;
  fake.files().setCwd("/");
  EXPECT_EQ(test::errorOf([&] { readHoldEntries(fake.platform().files, "NOWHERE.LST"); }),
            err::kFileNotFound);
}

// A read that fails is no end of the list: the failure passes, as in a run.
TEST(HoldEntries, AFailingReadFailsAsARunsDoes) {
  fake::FakePlatform fake;
  fake.files().addFile("/start/HOLD.LST", "555 010 0199\r\nEOF\r\n");
  fake.files().setCwd("/start");
  // The file is well formed, marker included, so the error can come only from the failed read.
  fake.fail(fake::Op::kRead, 1, err::kDeviceIoError);
  EXPECT_EQ(test::errorOf([&] { readHoldEntries(fake.platform().files, "HOLD.LST"); }),
            err::kDeviceIoError);
}

TEST(NearMisses, AreToldInTheOperatorsWords) {
  std::vector<NearMiss> misses =
      findNearMisses({ForwardedSender{"555-010-0199", 3, "12-22-2026"},
                      ForwardedSender{"+1 555 010 0199", 1, "12-20-2026"}},
                     listOf("x\r\n555 010 0199\r\nEOF\r\n"), "1");
  ASSERT_EQ(misses.size(), 2u);
  EXPECT_EQ(describe(misses[0]),
            "\"+1 555 010 0199\": forwarded 1 time (last 12-20-2026); equals the hold entry "
            "\"555 010 0199\" except for the country code (line 2 of the hold list)");
  EXPECT_EQ(describe(misses[1]),
            "\"555-010-0199\": forwarded 3 times (last 12-22-2026); equals the hold entry "
            "\"555 010 0199\" except for spelling (line 2 of the hold list)");
}

}  // namespace
}  // namespace meridox::check
