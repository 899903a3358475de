/*
 * Checks which senders the hold list stops, and how much of the list is read to find out. The
 * table cases put a list on the platform double, screen one sender and, where it matters, read one
 * more item to see where the screening stopped. The fixture tests reuse one set of channels,
 * either to break off between two entries or to screen many senders against the same list.
 */
#include "intake/hold_list.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "testing/fake_platform.h"

namespace meridox {
namespace {

struct ScreenCase {
  const char* name;
  std::string list;
  std::string senderId;
  // Compared only when the screening returns; in the cases that expect 62 its value plays no part.
  ScreenOutcome outcome;
  int error;
  std::string leftUnread;  // what a further item read would give, when it matters
  friend void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }
};

// No end marker is added, so a sender who is not listed gets 62, unless the limit of 500 entries
// ends the reading first.
std::string numbered(int count) {
  std::string list;
  for (int i = 1; i <= count; ++i) list += "ID" + std::to_string(i) + "\r\n";
  return list;
}

class ScreenSenderTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenSenderTest, ScreensBySteps) {
  const ScreenCase& c = GetParam();
  fake::FakePlatform fake;
  fake.files().addFile("/h/list", c.list);
  StepGate gate(fake.platform().terminal);
  Channels channels(fake.platform().files, gate);
  openHoldList(channels, "/h/list");
  try {
    EXPECT_EQ(screenSender(channels, c.senderId), c.outcome);
    // A case that expects an error fails here if the screening returned after all.
    EXPECT_EQ(c.error, 0);
  } catch (const RunError& failure) {
    EXPECT_EQ(failure.number(), c.error);
    // The failure came from reading past the end of the list, so there is no further item to
    // compare.
    return;
  }
  // An empty leftUnread means the position is not checked, not that nothing is left.
  if (!c.leftUnread.empty()) {
    EXPECT_EQ(channels.readTextItem(kHoldListChannel), c.leftUnread);
  }
}

// A small hold list on the double, open on its channel.
class HoldListTest : public ::testing::Test {
 protected:
  void open(const std::string& list) {
    fake.files().addFile("/h/list", list);
    openHoldList(channels, "/h/list");
  }
  // Closing and opening again puts the reading position back at the first entry; without it a
  // second screening would go on where the last one stopped.
  ScreenOutcome screen(const std::string& senderId) {
    channels.closeAll();
    openHoldList(channels, "/h/list");
    return screenSender(channels, senderId);
  }

  // The order of these three matters: the gate is built from the double's terminal and the
  // channels from the gate, and they are destroyed in reverse.
  fake::FakePlatform fake;
  StepGate gate{fake.platform().terminal};
  Channels channels{fake.platform().files, gate};
};

// Each entry is a step of its own: a break before the third entry leaves it
// unread.
TEST_F(HoldListTest, EachEntryPassesTheGate) {
  open("x,y,z,EOF\r\n");
  fake.terminal().breakAtCheck(
      4);  // the first entry's step and its fill, the second's step, the third's
  EXPECT_THROW(screenSender(channels, "q"), BreakRequested);
  // The break is over for this test, and the read below has to get through. It gives "z", which
  // shows that the break came before the third entry was consumed.
  gate.open();
  EXPECT_EQ(channels.readTextItem(kHoldListChannel), "z");
}

// Entries are compared byte for byte, whatever their length and however they
// are written: a difference at any place, or in the length alone, is no match.
TEST_F(HoldListTest, HoldsOnlyTheSenderOfAnEntryEqualToItByteForByte) {
  // Lengths 0 to 40 cover senders shorter than the three-byte end marker, as long as it, and
  // longer, which are the cases that decide how many bytes of an entry are kept.
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string id;
    for (std::size_t i = 0; i < length; ++i) id += static_cast<char>('a' + i % 26);
    // The listed entry is a prefix of these two senders. The shortened one below is the opposite
    // case: for sender "abcd" and entry "abcde" four bytes are kept and they are equal, so only
    // the reported length of 5 tells them apart.
    std::vector<std::string> misses = {id + "a", id + " x"};
    if (length > 0) misses.push_back(id.substr(0, length - 1));
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = id;
      changed[at] = '#';
      misses.push_back(changed);
    }
    const std::string other = "QQ";  // never a sender below
    // Four spellings that the reader turns into the same item: bare, after blanks, quoted, and
    // quoted with blanks outside the quotes.
    for (const std::string& entry : {id, "  " + id, "\"" + id + "\"", "\t\"" + id + "\" "}) {
      SCOPED_TRACE("entry [" + entry + "]");
      fake.files().addFile("/h/list", other + "\r\n" + entry + "\r\nEOF\r\n");
      EXPECT_EQ(screen(id), ScreenOutcome::kHold);
      for (const std::string& miss : misses) {
        EXPECT_EQ(screen(miss), ScreenOutcome::kForward) << "sender [" << miss << "]";
      }
    }
  }
}

using O = ScreenOutcome;

// The limit counts entries read: in a list of 600, ID500 is the last one compared, while ID501 is
// forwarded and stays unread. With exactly 500 entries and no end marker the fax is forwarded
// without 62, because a 501st read is not tried. In EofWithMoreIsAnEntry the sender is empty, so
// three bytes are kept; "EOFX" leaves "EOF" but reports length 4, and is passed over rather than
// taken for the end marker.
INSTANTIATE_TEST_SUITE_P(
    Lists, ScreenSenderTest,
    ::testing::Values(
        ScreenCase{"Listed", "1112222\r\n5551234\r\nEOF\r\n", "5551234", O::kHold, 0, "EOF"},
        ScreenCase{"BlanksAroundAnEntryGo", "   5551234  \r\nEOF\r\n", "5551234", O::kHold, 0, ""},
        ScreenCase{"AfterEofNeverSeen", "EOF\r\n5551234\r\n", "5551234", O::kForward, 0, "5551234"},
        ScreenCase{"EofWithTabIsAnEntry", "EOF\t\r\n5551234\r\n", "EOF\t", O::kHold, 0, ""},
        ScreenCase{"LowerCaseEofIsAnEntry", "eof\r\n", "5551234", O::kForward, 62, ""},
        ScreenCase{"NoCaseFolding", "abc\r\nEOF\r\n", "ABC", O::kForward, 0, ""},
        ScreenCase{"EofSenderNeverHeld", "EOF\r\n", "EOF", O::kForward, 0, ""},
        ScreenCase{"QuotedEofEnds", "\"EOF\"\r\n5551234\r\n", "5551234", O::kForward, 0, ""},
        ScreenCase{"TrailingSpacesNeedQuotes", "5551234\r\nEOF\r\n", "5551234  ", O::kForward, 0,
                   ""},
        ScreenCase{"QuotedSpacesMatch", "\"5551234  \"\r\nEOF\r\n", "5551234  ", O::kHold, 0, ""},
        ScreenCase{"EmptySenderMatchesEmptyLine", "1112222\r\n\r\nEOF\r\n", "", O::kHold, 0, "EOF"},
        ScreenCase{"EmptySenderMatchesSpacesLine", "   \r\nEOF\r\n", "", O::kHold, 0, ""},
        ScreenCase{"EmptySenderWithoutEmptyLine", "1112222\r\nEOF\r\n", "", O::kForward, 0, ""},
        ScreenCase{"CommaGivesTwoEntries", "1112222,5551234\r\nEOF\r\n", "5551234", O::kHold, 0,
                   "EOF"},
        ScreenCase{"FiveHundredthHeld", numbered(600), "ID500", O::kHold, 0, "ID501"},
        ScreenCase{"FiveHundredFirstForwarded", numbered(600), "ID501", O::kForward, 0, "ID501"},
        ScreenCase{"FiveHundredAndNoMoreForwarded", numbered(500), "X", O::kForward, 0, ""},
        ScreenCase{"ShortListWithoutEofHolds", numbered(3), "ID3", O::kHold, 0, ""},
        ScreenCase{"ShortListWithoutEofIs62", numbered(3), "X", O::kForward, 62, ""},
        ScreenCase{"EmptyListIs62", "", "X", O::kForward, 62, ""},
        ScreenCase{"LineFeedOnlyIsOneEntry", "111\nEOF\n", "X", O::kForward, 62, ""},
        // Entries are kept only as long as they can match: what lies beyond
        // must still tell a longer entry from an equal one.
        ScreenCase{"SenderWithMoreIsNoMatch", "5551234X\r\nEOF\r\n", "5551234", O::kForward, 0, ""},
        ScreenCase{"EofWithMoreIsAnEntry", "EOFX\r\n\r\nEOF\r\n", "", O::kHold, 0, "EOF"},
        ScreenCase{"TrailingSpacesPastTheSenderGo",
                   "5551234" + std::string(50, ' ') + "\r\nEOF\r\n", "5551234", O::kHold, 0, "EOF"},
        ScreenCase{"InnerSpacesPastTheSenderCount",
                   "5551234" + std::string(50, ' ') + "x\r\nEOF\r\n", "5551234", O::kForward, 0,
                   ""},
        ScreenCase{"LongEntriesReadToTheirEnd",
                   std::string(100000, 'x') + ",\"" + std::string(100000, ',') +
                       "\"\r\n5551234\r\nEOF\r\n",
                   "5551234", O::kHold, 0, "EOF"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meridox
