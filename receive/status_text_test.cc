/*
 * Feeds cleaned station ids through the status text and reads the result back as a receipt, so the
 * writer is checked against the reader's own cuts; a second test pins the exact bytes and column
 * positions.
 */
#include "receive/status_text.h"

#include <gtest/gtest.h>

#include "intake/fax_receipt.h"
#include "testing/receipt_read_back.h"

namespace meridox {
namespace {

TEST(StatusTextTest, ARunCutsTheNameAndTheStationIdBack) {
  struct Case {
    std::string stationId;  // as the server gives it
    std::string cut;        // what a run compares with the hold list
  };
  // Separators and control bytes turn into one space each, so CR LF gives two. Quotes go only from
  // the front, even between spaces. The explicit length 6 keeps the bytes from the NUL on.
  const Case cases[] = {
      {"5551234", "5551234"},
      {"+49 30 1234567", "+49 30 12345"},  // a run keeps 12 bytes
      {"  555 010 0199  ", "555 010 0199"},
      {"", ""},
      {"   ", ""},
      {"555,1234", "555 1234"},
      {"555\r\n1234", "555  1234"},
      {std::string("55\x1a"
                   "5\0"
                   "1",
                   6),
       "55 5 1"},
      {"\"ACME\" FAX", "ACME\" FAX"},
      {" \" \"ACME", "ACME"},
      {"A\tB", "A B"},
      {"\x8e\x99 GMBH", "\x8e\x99 GMBH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stationId);
    const std::string id = stationIdForStatus(c.stationId);
    FaxReceipt receipt = test::receiptReadBack(statusFileText("HYLAFAX", "0SPQ3ZK.TIF", id));
    // An id that upset the item's layout could spoil this field too.
    EXPECT_EQ(receipt.faxFileName, "0SPQ3ZK.TIF");
    EXPECT_EQ(receipt.senderId, c.cut);
  }
}

TEST(StatusTextTest, IsThreeLinesWithTheFieldsInTheirColumns) {
  const std::string text = statusFileText("MGETTY", "0SPQ3ZK.TAR", "555 010 0199");
  EXPECT_EQ(text,
            "FAX RECEIVE STATUS\r\nMGETTY RECEPTION\r\n"
            "RECEIVED BY MGETTY              0SPQ3ZK.TAR  555 010 0199\r\n");
  // Columns count from 1, substr from 0. Both values fill their fields, so a wider width would
  // pick up padding or the CR.
  const std::string third = text.substr(text.find("RECEIVED"));
  EXPECT_EQ(third.substr(kFileNameColumn - 1, kFileNameWidth), "0SPQ3ZK.TAR");
  EXPECT_EQ(third.substr(kSenderColumn - 1, kSenderWidth), "555 010 0199");
}

}  // namespace
}  // namespace meridox
