/*
 * Checks that scanLog splits a log into records, trap messages and problem stretches in file
 * order, and finds where the next record goes, with the same result however small the reads are.
 * Whole records come from logRecord, so the scanner is held to the format that function writes and
 * not to a copy of it. Events turns each call into a string for the exact tables; ByteTally adds
 * up lengths for random logs. A whole record with a wrong ending is told twice, first as a record
 * and then as a counted problem, and both sinks depend on that order.
 */
#include "check/log/log_lines.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "forward/activity_log.h"
#include "platform/memory/memory_file.h"

namespace meridox::check {
namespace {

// A record exactly as the program writes it.
std::string written(const std::string& name, const std::string& sender, bool forwarded,
                    const std::string& time = "14:03:27", const std::string& date = "06-15-1996") {
  return logRecord(FaxReceipt{name, sender},
                   forwarded ? ScreenOutcome::kForward : ScreenOutcome::kHold, time, date);
}

// Takes off the two bytes of CR LF, leaving 88 of the 90 in kFwd.
std::string withoutLineEnd(std::string record) { return record.substr(0, record.size() - 2); }

// kFwd is 90 bytes with its CR LF and kHeld 93, since a held record's closing words are 3 bytes
// longer. Many sizes expected in the tables below are worked out from these two.
const std::string kFwd = written("RCV0042.FAX", "555 010 0199", true);
const std::string kHeld = written("RCV0043.FAX", "555 010 0200", false);

// Each part of the log as one word: F/H sender for records, T for trap
// messages, P line:fault:size for the rest.
class Events : public LogSink {
 public:
  // The fields are copied into strings at once, because the views stop being valid when the
  // scanner reads on.
  void record(const SeenRecord& r) override {
    seen.push_back(std::string(r.forwarded ? "F " : "H ") + std::string(r.faxFileName) + "|" +
                   std::string(r.time) + "|" + std::string(r.date) + "|" + std::string(r.senderId));
  }
  void trapMessage(std::string_view message) override {
    seen.push_back("T " + std::string(message));
  }
  // The fault appears as its number in the enum, so a failure shows 4 for kLineFeedOnly, and the
  // size includes the line end.
  void problem(const LineProblem& p) override {
    seen.push_back("P " + std::to_string(p.line) + ":" + std::to_string(static_cast<int>(p.fault)) +
                   ":" + std::to_string(p.size) + (p.counted ? ":counted" : "") +
                   (p.trapLike ? ":trap" : ""));
  }
  std::vector<std::string> seen;
};

// The defaults spell out the fields of kFwd, so a bare F() stands for that record.
std::string F(const std::string& sender = "555 010 0199", const std::string& name = "RCV0042.FAX",
              const std::string& time = "14:03:27") {
  return "F " + name + "|" + time + "|06-15-1996|" + sender;
}
std::string H() { return "H RCV0043.FAX|14:03:27|06-15-1996|555 010 0200"; }
std::string P(int line, LineFault fault, std::size_t size, const char* extra = "") {
  return "P " + std::to_string(line) + ":" + std::to_string(static_cast<int>(fault)) + ":" +
         std::to_string(size) + extra;
}

struct LinesCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> events;
  // GoogleTest finds this by argument-dependent lookup and shows a case by its name; without it
  // the parameter would be printed as a dump of the object's raw bytes.
  friend void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }
};

class LogLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LogLinesTest, TellsEachPartOfTheLog) {
  const LinesCase& c = GetParam();
  // Reads of one byte, of a few, and of everything at once must agree.
  for (std::size_t chunk :
       {std::size_t{1}, std::size_t{7}, std::numeric_limits<std::size_t>::max()}) {
    // With reads of one byte, CR and LF do not arrive together and no record comes whole, so the
    // scanner must carry what is unfinished from one read to the next.
    SCOPED_TRACE("reads of " + std::to_string(chunk));
    MemoryFile file(c.bytes, chunk);
    Events events;
    LogEnd end = scanLog(file, events);
    EXPECT_EQ(events.seen, c.events);
    EXPECT_EQ(end.size, c.bytes.size());
  }
}

// A stretch this long has to be measured without being held whole: with CR LF it is the 100,002
// bytes expected, and a record glued on after it must still be found.
const std::string kLongText(100000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LogLinesTest,
    ::testing::Values(
        LinesCase{"RecordsOfBothKinds", kFwd + kHeld, {F(), H()}},
        LinesCase{"EmptyAndShortFields",
                  written("", "", true) + written("A", "B", false),
                  {"F |14:03:27|06-15-1996|", "H A|14:03:27|06-15-1996|B"}},
        LinesCase{"HourTwentyFourIsValid",
                  written("RCV0042.FAX", "555 010 0199", true, "24:00:00") +
                      written("RCV0042.FAX", "555 010 0199", true, "24:00:01") +
                      written("RCV0042.FAX", "555 010 0199", true, "23:60:00"),
                  {F("555 010 0199", "RCV0042.FAX", "24:00:00"), P(2, LineFault::kForeign, 90),
                   P(3, LineFault::kForeign, 90)}},
        LinesCase{"ATimeWhoseFirstCharacterNoClockGivesIsForeign",
                  written("RCV0042.FAX", "555 010 0199", true, "30:00:00") +
                      written("RCV0042.FAX", "555 010 0199", true, "a0:00:00") +
                      written("RCV0042.FAX", "555 010 0199", true, "03:00:00"),
                  {P(1, LineFault::kForeign, 90), P(2, LineFault::kForeign, 90),
                   F("555 010 0199", "RCV0042.FAX", "03:00:00")}},
        LinesCase{"AnImpossibleDateIsForeign",
                  written("RCV0042.FAX", "555", true, "10:00:00", "13-01-2026") + kFwd,
                  {P(1, LineFault::kForeign, 81), F()}},
        LinesCase{"LineEndsInsideTheNameAndTheSender",
                  written("RCV\r\n42.FAX", "555\r\n0100", true) + kHeld,
                  {F("555\r\n0100", "RCV\r\n42.FAX"), H()}},
        LinesCase{"LineNumbersCountTheLineEndsInsideRecords",
                  written("RCV\n0042", "5\n5", false) + "junk\r\n",
                  {"H RCV\n0042|14:03:27|06-15-1996|5\n5", P(4, LineFault::kForeign, 6)}},
        LinesCase{"ATornLine",
                  kFwd + "Fax file RCV0043.FAX recei\r\n" + kHeld,
                  {F(), P(2, LineFault::kTorn, 28), H()}},
        LinesCase{
            "ATornLineAtTheEnd", kFwd + kFwd.substr(0, 50), {F(), P(2, LineFault::kTornAtEnd, 50)}},
        LinesCase{"ATornRecordGluedToTheNext",
                  kFwd.substr(0, 14) + kHeld + kFwd,
                  {P(1, LineFault::kTornGlued, 14), H(), F()}},
        LinesCase{"TwoWholeRecordsGluedTogether",
                  withoutLineEnd(kFwd) + kHeld,
                  {F(), P(1, LineFault::kGlued, 88, ":counted"), H()}},
        LinesCase{"RecordsEndedByLineFeedAlone",
                  withoutLineEnd(kFwd) + "\n" + withoutLineEnd(kHeld) + "\n",
                  {F(), P(1, LineFault::kLineFeedOnly, 89, ":counted"), H(),
                   P(2, LineFault::kLineFeedOnly, 92, ":counted")}},
        LinesCase{"ARecordWithoutItsLineEndAtTheEnd",
                  kFwd + withoutLineEnd(kHeld) + "\r",
                  {F(), H(), P(2, LineFault::kNoLineEnd, 92, ":counted")}},
        LinesCase{"ARecordWithTextAfterIt",
                  withoutLineEnd(kFwd) + "!!\r\n" + kHeld,
                  {F(), P(1, LineFault::kTextAfter, 92, ":counted"), H()}},
        LinesCase{"ACtrlZTail", kFwd + "\x1a", {F(), P(2, LineFault::kForeignAtEnd, 1)}},
        LinesCase{"TheTrapsLoggedMessages",
                  "Out of Memory ERROR\r\n" + kFwd +
                      "Internal Program ERROR....Contact authors\r\n"
                      "Disk Full......Free some disk space\r\n",
                  {"T Out of Memory ERROR", F(), "T Internal Program ERROR....Contact authors",
                   "T Disk Full......Free some disk space"}},
        LinesCase{"TrapMessagesTornOrEndedByLineFeed",
                  std::string("Disk Full......Free some disk space\n") + "Out of Mem\r\n" +
                      "File Not Found ERROR.....Check configuration file\r\n",
                  {"T Disk Full......Free some disk space",
                   P(1, LineFault::kLineFeedOnly, 36, ":counted:trap"),
                   P(2, LineFault::kTorn, 12, ":trap"), P(3, LineFault::kForeign, 51)}},
        LinesCase{"ForeignText",
                  "hello\r\n\r\nhello\nhello" + kFwd + "bye",
                  {P(1, LineFault::kForeign, 7), P(2, LineFault::kEmptyLine, 2),
                   P(3, LineFault::kForeignLfOnly, 6), P(4, LineFault::kForeignGlued, 5), F(),
                   P(5, LineFault::kForeignAtEnd, 3)}},
        LinesCase{"AForeignLineLongerThanAnyBuffer",
                  kLongText + "\r\n" + kHeld,
                  {P(1, LineFault::kForeign, 100002), H()}},
        LinesCase{"ARecordGluedAfterALongForeignLine",
                  kLongText + kHeld,
                  {P(1, LineFault::kForeignGlued, 100000), H()}}));

struct EndCase {
  const char* name;
  std::string bytes;
  std::uint64_t writeOffset;
  std::uint64_t writeLine;
  bool overCtrlZ;
  bool afterUnendedLine;
  std::uint64_t lines;
  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class LogEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(LogEndTest, TellsWhereTheNextRecordGoes) {
  const EndCase& c = GetParam();
  // Reads of 5 bytes spread the last 128 over at least 26 reads in the longer logs, so the stretch
  // in which a Ctrl-Z counts must be kept across them.
  MemoryFile file(c.bytes, 5);
  Events events;
  LogEnd end = scanLog(file, events);
  EXPECT_EQ(end.writeOffset, c.writeOffset);
  EXPECT_EQ(end.writeLine, c.writeLine);
  EXPECT_EQ(end.overCtrlZ, c.overCtrlZ);
  EXPECT_EQ(end.afterUnendedLine, c.afterUnendedLine);
  EXPECT_EQ(end.lines, c.lines);
}

const std::string kTwo = kFwd + kHeld;  // 90 + 93 bytes

INSTANTIATE_TEST_SUITE_P(
    Places, LogEndTest,
    ::testing::Values(EndCase{"AnEmptyLog", "", 0, 1, false, false, 0},
                      EndCase{"AfterTheLastLine", kTwo, 183, 3, false, false, 2},
                      EndCase{"OverACtrlZAtTheEnd", kTwo + "\x1a", 183, 3, true, false, 3},
                      EndCase{"OverTheFirstCtrlZOfTheLast128Bytes", kTwo + "\x1a\r\nabc\x1a", 183,
                              3, true, false, 4},
                      EndCase{"NotOverACtrlZFurtherBack", "\x1a" + kTwo, 184, 3, false, false, 2},
                      EndCase{"OverACtrlZ128BytesFromTheEnd", "x\x1a" + std::string(127, 'y'), 1, 1,
                              true, true, 1},
                      EndCase{"AfterALineWithoutItsLineEnd", kFwd + "abc", 93, 2, false, true, 2},
                      EndCase{"AfterALineEndedByLineFeedAlone", kFwd + "abc\n", 94, 3, false, false,
                              2}));

// Hour 24 goes with 00:00 alone. Digits are not enough: 30 as an hour and 21 as a month fail on
// their range, and a time one character short fails on its length.
TEST(LogTimesAndDates, TakeWhatTheClockGivesOnly) {
  EXPECT_TRUE(isLogTime("00:00:00"));
  EXPECT_TRUE(isLogTime("23:59:59"));
  EXPECT_TRUE(isLogTime("24:00:00"));
  EXPECT_FALSE(isLogTime("24:00:01"));
  EXPECT_FALSE(isLogTime("24:01:00"));
  EXPECT_FALSE(isLogTime("25:00:00"));
  EXPECT_FALSE(isLogTime("12:60:00"));
  EXPECT_FALSE(isLogTime("12:00:0"));
  EXPECT_FALSE(isLogTime("30:00:00"));
  EXPECT_FALSE(isLogTime("a0:00:00"));
  EXPECT_FALSE(isLogTime("0a:00:00"));
  EXPECT_TRUE(isLogDate("01-01-2000"));
  EXPECT_TRUE(isLogDate("12-31-1999"));
  EXPECT_FALSE(isLogDate("00-10-2000"));
  EXPECT_FALSE(isLogDate("13-10-2000"));
  EXPECT_FALSE(isLogDate("10-00-2000"));
  EXPECT_FALSE(isLogDate("10-32-2000"));
  EXPECT_FALSE(isLogDate("10/10/2000"));
  EXPECT_FALSE(isLogDate("21-01-2000"));
  EXPECT_FALSE(isLogDate("a1-01-2000"));
  EXPECT_FALSE(isLogDate("01-01-200a"));
}

}  // namespace
}  // namespace meridox::check

namespace meridox::check {
namespace {

// Tells every byte once: a record or trap message by its own length, unless a
// stretch that counts it follows, which then stands for it.
class ByteTally : public LogSink {
 public:
  void record(const SeenRecord& r) override {
    // The numbers are the lengths of the fixed texts, the time, the date and CR LF. For kFwd: 9 +
    // 11 + 13 + 8 + 4 + 10 + 6 + 12 + 15 + 2 = 90. They must follow any change to what logRecord
    // writes.
    setPending(9 + r.faxFileName.size() + 13 + 8 + 4 + 10 + 6 + r.senderId.size() +
               (r.forwarded ? 15 : 18) + 2);
    log += "R";
  }
  void trapMessage(std::string_view message) override {
    setPending(message.size() + 2);
    log += "T";
  }
  void problem(const LineProblem& p) override {
    // A counted problem covers the record told just before it, so that length is dropped: kFwd
    // glued to the next record is pending as 90, then told as 88, and 88 is what the log holds.
    // Before a problem that is not counted, the pending length is added.
    if (!p.counted) bytes_ += pending_;
    pending_ = 0;
    bytes_ += p.size;
    log += "P";
  }
  // The last record or message may still be pending, since no later call came to settle it.
  std::uint64_t total() const { return bytes_ + pending_; }
  std::string log;

 private:
  void setPending(std::uint64_t size) {
    // A new record or message shows that the one before stood alone, so its length is now final.
    bytes_ += pending_;
    pending_ = size;
  }
  std::uint64_t bytes_ = 0;
  std::uint64_t pending_ = 0;  // the last record or message, until it is known to stand alone
};

TEST(LogLinesRandom, EveryByteIsToldOnceWhateverTheReads) {
  // Several pieces are cut short or lack a line end, so joining them at random makes torn, glued
  // and foreign stretches in orders the tables do not have.
  const std::vector<std::string> pieces = {kFwd,
                                           kHeld,
                                           withoutLineEnd(kFwd),
                                           kFwd.substr(0, 30),
                                           kHeld.substr(0, 80),
                                           "Out of Memory ERROR\r\n",
                                           "Disk Full",
                                           "\r\n",
                                           "\n",
                                           "\r",
                                           "\x1a",
                                           "junk",
                                           written("A\r\nB", "C\nD", true),
                                           written("", "", false),
                                           "Fax file ",
                                           std::string(300, 'z')};
  // The seed is fixed and the standard lays down this engine's output, so a failing round comes
  // back the same with another library; the results of the standard distributions could differ.
  std::mt19937 random(20261224);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    // Gives 0 to 39 pieces, so an empty log can come up too.
    int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) bytes += pieces[random() % pieces.size()];
    ByteTally whole;
    MemoryFile all(bytes);
    scanLog(all, whole);
    ASSERT_EQ(whole.total(), bytes.size()) << "round " << round << " " << whole.log;
    ByteTally bitwise;
    MemoryFile one(bytes, 1 + random() % 5);
    scanLog(one, bitwise);
    // The letters compare the kinds of event and their order between whole reads and reads of 1 to
    // 5 bytes, but not the sizes.
    ASSERT_EQ(bitwise.log, whole.log) << "round " << round;
  }
}

}  // namespace
}  // namespace meridox::check
