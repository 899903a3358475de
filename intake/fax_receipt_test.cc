/*
 * Checks both directions of the status file. For reading, a case's bytes are put into a fake
 * platform, opened and read, and the cut fields or the error are compared; for writing, the text
 * of statusFileText goes back through a read. Expected fields are given exactly as cut, blanks
 * included, so a shift by one column shows. The last tests take the cut rule and the sharing mode
 * of the open by themselves.
 */
#include "intake/fax_receipt.h"

#include <gtest/gtest.h>

#include <ostream>

#include "testing/fake_platform.h"
#include "testing/receipt_read_back.h"

namespace meridox {
namespace {

struct ReceiptCase {
  const char* name;
  std::string file;
  std::string faxFileName;
  std::string senderId;
  // 0 for a read that works, else the run error's number; the two field values are then not
  // compared.
  int error;
  friend void PrintTo(const ReceiptCase& c, std::ostream* out) { *out << c.name; }
};

// Letters a to z, begun again at column 27, so a cut that starts too early brings telltale letters
// into the field: column 32 holds f.
std::string columns(std::size_t upTo) {
  std::string text;
  for (std::size_t i = 1; i <= upTo; ++i) text += static_cast<char>('a' + (i - 1) % 26);
  return text;
}

// Fills columns 1 to 32, so what a case appends begins at kFileNameColumn, 33.
const std::string k32 = columns(32);

class ReadFaxReceiptTest : public ::testing::TestWithParam<ReceiptCase> {};

TEST_P(ReadFaxReceiptTest, CutsBothFieldsFromTheThirdItem) {
  const ReceiptCase& c = GetParam();
  fake::FakePlatform fake;
  fake.files().addFile("/s/status", c.file);
  StepGate gate(fake.platform().terminal);
  Channels channels(fake.platform().files, gate);
  openStatusFile(channels, "/s/status");
  try {
    FaxReceipt receipt = readFaxReceipt(channels);
    // Fails a case that should have thrown; in the handler an unexpected error fails too, since
    // its number is not 0.
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(receipt.faxFileName, c.faxFileName);
    EXPECT_EQ(receipt.senderId, c.senderId);
  } catch (const RunError& failure) {
    EXPECT_EQ(failure.number(), c.error);
  }
}

// Columns are counted in the third item as the reader returns it, not in the third line. In
// "one,two" the comma makes two items, so the second line is cut. Lines ended by LF alone run
// together into one item, and the second read meets the end with 62. Inside quotes CR and LF take
// a column each: "RCV\r\n.FAX  " is 11 bytes, and after two more blanks the station ID starts at
// 46.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadFaxReceiptTest,
    ::testing::Values(
        ReceiptCase{"FullWidthWithFillingSpaces",
                    "l1\r\nl2\r\n" + k32 + "AB.FAX     xx5551234      more text\r\n", "AB.FAX     ",
                    "5551234     ", 0},
        ReceiptCase{"FortyCharactersGiveAShortName", "l1\r\nl2\r\n" + k32 + "RCV0042X\r\n",
                    "RCV0042X", "", 0},
        ReceiptCase{"ShortItemGivesEmptyFields", "l1\r\nl2\r\nshort\r\n", "", "", 0},
        ReceiptCase{"TrailingSpacesGoBeforeTheCut",
                    "l1\r\nl2\r\n" + k32 + "RCV0042.FAX  5551234     \r\n", "RCV0042.FAX",
                    "5551234", 0},
        ReceiptCase{"LeadingBlanksGoBeforeTheCount",
                    "l1\r\nl2\r\n     " + k32 + "RCV0042.FAX  555 010 0199\r\n", "RCV0042.FAX",
                    "555 010 0199", 0},
        ReceiptCase{"CommaInLineOneShiftsTheItems",
                    "one,two\r\n" + k32 + "RCV0042.FAX  555 010 0199\r\nl3\r\n", "RCV0042.FAX",
                    "555 010 0199", 0},
        ReceiptCase{"CommaAtColumnForty", "l1\r\nl2\r\n" + k32 + "RCV0042,X  555 010 0199\r\n",
                    "RCV0042", "", 0},
        ReceiptCase{"QuotedThirdItemRunsOverLines",
                    "l1\r\nl2\r\n\"" + k32 + "RCV\r\n.FAX    5551234\"\r\n", "RCV\r\n.FAX  ",
                    "5551234", 0},
        ReceiptCase{"TwoLinesAre62", "l1\r\nl2\r\n", "", "", 62},
        ReceiptCase{"LineFeedOnlyIs62", "l1\nl2\n" + k32 + "RCV0042.FAX\n", "", "", 62},
        ReceiptCase{"CtrlZEndsTheThirdLine",
                    "l1\r\nl2\r\n" + k32 + "RCV0042.FAX  5551234\x1aignored\r\n", "RCV0042.FAX",
                    "5551234", 0},
        // Only the columns the cuts use are kept; the rest must still count.
        ReceiptCase{"LongItemsAroundTheFields",
                    std::string(100000, 'x') + ",\"" + std::string(100000, ',') + "\"\r\n" + k32 +
                        "RCV0042.FAX  555 010 0199" + std::string(100000, 'y') + "\r\n",
                    "RCV0042.FAX", "555 010 0199", 0},
        ReceiptCase{"SpacesPastTheSenderThenText",
                    "l1\r\nl2\r\n" + k32 + "RCV0042.FAX  5551234" + std::string(100, ' ') + "x\r\n",
                    "RCV0042.FAX", "5551234     ", 0},
        ReceiptCase{"SpacesPastTheSenderToTheEnd",
                    "l1\r\nl2\r\n" + k32 + "RCV0042.FAX  5551234" + std::string(100, ' ') + "\r\n",
                    "RCV0042.FAX", "5551234", 0},
        ReceiptCase{"LongBlanksBeforeAQuote",
                    "l1\r\nl2\r\n" + std::string(100, '\t') + "\"" + k32 +
                        "RCV0042.FAX  5551234\" " + std::string(100, 'z') + "\r\n",
                    "RCV0042.FAX", "5551234", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusFileText, IsReadBackFieldForField) {
  struct Case {
    const char* name;
    std::string faxFileName, senderId;
    FaxReceipt cut;  ///< what a run cuts: an item's trailing blanks never reach the cuts
  };
  // "A.FAX" comes back with blanks up to 11 bytes because a station ID follows it. Where nothing
  // follows, the blanks stand at the item's end and the reader drops them, filled or not. With
  // both fields empty only the lead is left, at most 32 bytes, so both cuts are empty.
  const Case cases[] = {
      {"plain values", "A.FAX", "5551234", {"A.FAX      ", "5551234"}},
      {"values at their column widths",
       "RCV0042.FAX",
       "555 010 0199",
       {"RCV0042.FAX", "555 010 0199"}},
      {"a station ID with spaces", "RCV0042.FAX", " 555 0199 ", {"RCV0042.FAX", " 555 0199"}},
      {"no station ID", "RCV0042.FAX", "", {"RCV0042.FAX", ""}},
      {"the empty one", "", "", {"", ""}},
  };
  // A lead of any length up to the name's column.
  const std::string_view leads[] = {"R", "RECEIVED BY HYLAFAX", k32};
  for (const Case& c : cases) {
    for (const std::string_view lead : leads) {
      for (const bool filled : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", lead of " + std::to_string(lead.size()) +
                     (filled ? ", filled" : ""));
        const StatusLayout layout{"FAX RECEIVE STATUS", "LINE 2", lead, filled};
        const std::string text = statusFileText(layout, c.faxFileName, c.senderId);
        const FaxReceipt receipt = test::receiptReadBack(text);
        EXPECT_EQ(receipt.faxFileName, c.cut.faxFileName);
        EXPECT_EQ(receipt.senderId, c.cut.senderId);
        // Filled, the item reaches past both fields, so text may follow them.
        const std::size_t third = text.find("\r\n", text.find("\r\n") + 2) + 2;
        if (filled) {
          // kReceiptColumns is 46 + 12 - 1 = 57, and CR LF adds 2: a filled item takes 59 bytes,
          // whatever the lead.
          EXPECT_EQ(text.size() - third, kReceiptColumns + 2);
        }
      }
    }
  }
}

TEST(CutField, FollowsTheCutRule) {
  struct Case {
    std::string item;
    std::size_t start, width;
    std::string field;
  };
  // Start 6 is the last that finds a byte in "abcdef"; 7 is past its 6 bytes and gives an empty
  // field. From 5, substr stops at the end and gives 2 bytes of 3.
  for (const Case& c : {Case{"abcdef", 2, 3, "bcd"}, Case{"abcdef", 5, 3, "ef"},
                        Case{"abcdef", 6, 3, "f"}, Case{"abcdef", 7, 3, ""}, Case{"", 1, 3, ""}}) {
    EXPECT_EQ(cutField(c.item, c.start, c.width), c.field) << c.item << " " << c.start;
  }
}

TEST(OpenStatusFile, AsksForDenyNoneSharing) {
  fake::FakePlatform fake;
  fake.files().addFile("/s/status", "x");
  StepGate gate(fake.platform().terminal);
  Channels channels(fake.platform().files, gate);
  openStatusFile(channels, "/s/status");
  // Looks at the trace's last entry, so nothing traced may follow the open.
  EXPECT_EQ(fake.trace().back(), "openForReading /s/status deny-none");
  EXPECT_TRUE(channels.isOpen(kStatusChannel));
}

}  // namespace
}  // namespace meridox
