/*
 * Checks the activity log from the text of one record up to the bytes a run leaves in the log
 * file. The text functions are called directly with fixed clock readings. The InstallationTest
 * fixtures set up files and settings, call install() and then run a whole pass, whose status is 2
 * for a held fax, 3 for a forwarded one and 1 for a failure. LogRecordPiecesTest instead calls
 * appendLogRecord alone on a fake platform, so that breaks, lock waits and the order of steps can
 * be set and observed.
 */
#include "forward/activity_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "ground/end_run.h"
#include "testing/fake_platform.h"
#include "testing/installation_fixture.h"

namespace meridox {
namespace {

// The date is the same for every case, so the cases differ in the time of day alone.
ClockReading at(int hour, int minute, int second, int hundredths) {
  return ClockReading{1996, 6, 15, hour, minute, second, hundredths};
}

// 49 hundredths are dropped and 50 round up. The carry goes through seconds and minutes into the
// hour but stops there: 23:59:59.50 becomes 24:00:00, not 00:00:00, because the text has no day to
// carry into.
TEST(TimeText, RoundsTheHundredthsWithTheirCarry) {
  struct Case {
    ClockReading reading;
    const char* text;
  };
  for (const Case& c : {Case{at(14, 3, 27, 49), "14:03:27"}, Case{at(14, 3, 27, 50), "14:03:28"},
                        Case{at(14, 3, 59, 50), "14:04:00"}, Case{at(14, 59, 59, 99), "15:00:00"},
                        Case{at(23, 59, 59, 50), "24:00:00"}, Case{at(0, 0, 0, 0), "00:00:00"}}) {
    EXPECT_EQ(timeText(c.reading), c.text);
  }
}

TEST(DateText, IsMonthDayAndFourDigitYear) {
  EXPECT_EQ(dateText(ClockReading{2000, 1, 1, 0, 0, 0, 0}), "01-01-2000");
  EXPECT_EQ(dateText(ClockReading{1996, 12, 31, 0, 0, 0, 0}), "12-31-1996");
}

// Four digits is a minimum width, not a limit: year 5 becomes 0005, while 12345 keeps all five
// digits.
TEST(DateText, PadsShortYearsAndKeepsLongOnes) {
  struct Case {
    ClockReading reading;
    const char* text;
  };
  for (const Case& c :
       {Case{{5, 7, 4, 0, 0, 0, 0}, "07-04-0005"}, Case{{999, 10, 9, 0, 0, 0, 0}, "10-09-0999"},
        Case{{12345, 1, 1, 0, 0, 0, 0}, "01-01-12345"}}) {
    EXPECT_EQ(dateText(c.reading), c.text);
  }
}

struct TailCase {
  const char* name;
  std::string before;
  std::string after;  // the log once a held record is appended; R stands for the record
  // gtest finds this friend by its argument type and prints the case's name in place of the raw
  // bytes of the struct.
  friend void PrintTo(const TailCase& c, std::ostream* out) { *out << c.name; }
};

class AppendPositionTest : public InstallationTest,
                           public ::testing::WithParamInterface<TailCase> {};

// The hold list names the sender, so the run ends with 2 and appends the "not forwarded" record.
TEST_P(AppendPositionTest, StartsAtTheFirstCtrlZOfTheLastBytes) {
  const TailCase& c = GetParam();
  holdList = "555 010 0199\r\n";
  log = c.before;
  install();
  EXPECT_EQ(run(), 2);
  std::string expected = c.after;
  // Only the first R is replaced, so the text before it in a case must hold no capital R. Without
  // any R, find gives npos and replace throws.
  expected.replace(expected.find('R'), 1, kHoldRecord);
  EXPECT_EQ(fake.files().fileBytes(logFilePath), expected);
}

// With "old" and the Ctrl-Z in front, k200 makes a log of 204 bytes whose last 128 start at offset
// 76, past the Ctrl-Z at 3. With k100 the log has 104 bytes, so the Ctrl-Z is within reach.
const std::string k200(200, '.');
const std::string k100(100, '.');

// In InsideTheLast128 the 93-byte record starts at offset 3 and overwrites the Ctrl-Z and 92 dots.
// The file is not cut, so the last 8 dots stay behind it. FirstOfSeveral splits its literals
// because a or b right after \x1a would be read as more hex digits.
INSTANTIATE_TEST_SUITE_P(
    Logs, AppendPositionTest,
    ::testing::Values(TailCase{"NoCtrlZ", "old\r\n", "old\r\nR"},
                      TailCase{"CtrlZLast", "old\r\n\x1a", "old\r\nR"},
                      TailCase{"FirstOfSeveral",
                               "old\x1a"
                               "a\x1a"
                               "b",
                               "oldR"},
                      TailCase{"InsideTheLast128", "old\x1a" + k100, "oldR" + k100.substr(92)},
                      TailCase{"BeforeTheLast128", "old\x1a" + k200, "old\x1a" + k200 + "R"}),
    [](const auto& info) { return std::string(info.param.name); });

class AppendLogRecordTest : public InstallationTest {};

TEST_F(AppendLogRecordTest, ReadsTheTimeBeforeTheDateEachFromItsOwnReading) {
  holdList = "555 010 0199\r\n";
  install();
  // The first reading gives the time, rounded up to 24:00:00, and the second gives the date,
  // already the 16th. Reading them in the other order would change both parts of the record.
  fake.clock().set(
      {ClockReading{1996, 6, 15, 23, 59, 59, 99}, ClockReading{1996, 6, 16, 0, 0, 0, 1}});
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(fake.files().fileBytes(logFilePath),
            "Fax file RCV0042.FAX received at 24:00:00 on 06-16-1996 from 555 010 0199 was not "
            "forwarded\r\n");
}

// The name stands in 11 columns and the sender in 12. logRecord adds no padding itself, as its
// EmptyFieldsKept case shows, so the spaces must come in with the receipt.
TEST_F(AppendLogRecordTest, KeepsTheSpacesOfShortFields) {
  faxFileName = "A.FAX";
  senderId = "5551234";
  install();
  EXPECT_EQ(run(), 3);
  EXPECT_EQ(fake.files().fileBytes(logFilePath),
            "Fax file A.FAX       received at 14:03:27 on 06-15-1996 from 5551234      was "
            "forwarded \r\n");
}

TEST_F(AppendLogRecordTest, MissingLogIsCreatedEvenWhenTheRunFails) {
  install();
  // Without a status file the run ends with 1 before any record is written, yet the log is left
  // behind, empty.
  fake.files().deleteForTest(statusFilePath);
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(fake.files().hasFile(logFilePath));
  EXPECT_EQ(fake.files().fileBytes(logFilePath), "");
}

TEST_F(AppendLogRecordTest, HomeDirWithoutSeparatorLosesARealCharacter) {
  homeDir = "/homes";
  install();
  // The untrimmed directory exists too, so ending in /home shows that the last character was cut,
  // whatever it was.
  fake.files().addDirectory("/homes");
  EXPECT_EQ(run(), 3);
  EXPECT_EQ(fake.files().cwd(), "/home");
}

struct RecordCase {
  const char* name;
  FaxReceipt receipt;
  ScreenOutcome outcome;
  const char* record;
  friend void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }
};

class LogRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(LogRecordTest, SpellsTheRecordOfTheFaxHandled) {
  const RecordCase& c = GetParam();
  EXPECT_EQ(logRecord(c.receipt, c.outcome, "14:03:27", "06-15-1996"), c.record);
}

// The forwarded ending has a space before CR LF and the held one has none. Empty fields keep the
// spaces around them, hence the two in a row.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogRecordTest,
    ::testing::Values(
        RecordCase{"Forwarded",
                   {"RCV0042.FAX", "555 010 0199"},
                   ScreenOutcome::kForward,
                   "Fax file RCV0042.FAX received at 14:03:27 on 06-15-1996 from 555 010 0199 "
                   "was forwarded \r\n"},
        RecordCase{"Held",
                   {"RCV0042.FAX", "555 010 0199"},
                   ScreenOutcome::kHold,
                   "Fax file RCV0042.FAX received at 14:03:27 on 06-15-1996 from 555 010 0199 "
                   "was not forwarded\r\n"},
        RecordCase{"EmptyFieldsKept",
                   {"", ""},
                   ScreenOutcome::kForward,
                   "Fax file  received at 14:03:27 on 06-15-1996 from  was forwarded \r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class LogRecordPiecesTest : public ::testing::Test {
 protected:
  LogRecordPiecesTest() {
    fake.files().addDirectory("/home");
    // 60 hundredths round 14:03:27 up to 14:03:28, so a record with the unrounded second would
    // fail these tests.
    fake.clock().set({{1996, 6, 15, 14, 3, 27, 60}});
  }

  static RunConfig config() {
    RunConfig config;
    config.logFilePath = "MERIDOX.LOG";
    // The trailing slash is there to be trimmed: the change of directory goes to /home, where the
    // relative log name then leads.
    config.homeDir = "/home/";
    return config;
  }

  fake::FakePlatform fake;
  // Built from fake, so it must stay declared after it: members are made in order and destroyed in
  // reverse.
  RunContext run{fake.platform(), config()};
  FaxReceipt receipt{"RCV0042.FAX", "555 010 0199"};
};

TEST_F(LogRecordPiecesTest, WritesTheSameTextAsTheRecord) {
  appendLogRecord(run, receipt, ScreenOutcome::kForward);
  EXPECT_EQ(fake.files().fileBytes("/home/MERIDOX.LOG"),
            logRecord(receipt, ScreenOutcome::kForward, "14:03:28", "06-15-1996"));
}

// Whichever step a break stops, the log then holds the whole record or none
// of it, once the stop has closed the channels.
TEST_F(LogRecordPiecesTest, ABreakLeavesTheRecordWholeOrOut) {
  const std::string record = logRecord(receipt, ScreenOutcome::kForward, "14:03:28", "06-15-1996");
  // The steps: trim, change directory, open, lock, the time, the date, the
  // line, the close.
  const char* const steps[] = {"trimLastChar", "changeDirectory", "open",  "lock",
                               "readClock",    "readClock",       "write", "close"};
  // Each step gets a new platform, so the count of break checks and the log start afresh.
  for (int at = 1; at <= 8; ++at) {
    SCOPED_TRACE("break at step " + std::to_string(at));
    fake::FakePlatform broken;
    broken.files().addDirectory("/home");
    broken.clock().set({{1996, 6, 15, 14, 3, 27, 60}});
    RunContext context{broken.platform(), config()};
    // A break at 7, the write, comes before the text enters the channel's buffer, so the log stays
    // empty. One at 8, the close, finds the whole line buffered.
    broken.terminal().breakAtCheck(at);
    EXPECT_THROW(appendLogRecord(context, receipt, ScreenOutcome::kForward), BreakRequested);
    EXPECT_STREQ(context.place(), steps[at - 1]);
    context.showBreakStop("*Break*");
    // endRun leaves by throwing Exited; -1 would remain if it returned instead.
    int status = -1;
    try {
      endRun(context, 0);
    } catch (const Exited& exited) {
      status = exited.status;
    }
    EXPECT_EQ(status, 0);
    // The line was buffered whole by its step, so the stop's close writes it out.
    EXPECT_EQ(broken.files().fileBytes("/home/MERIDOX.LOG"), at > 7 ? record : "");
  }
}

// Under the log's lock, so that records stand in the order of their times.
TEST_F(LogRecordPiecesTest, TheTimeIsReadBeforeTheDateUnderTheLockAndTheLineIsOneAppend) {
  appendLogRecord(run, receipt, ScreenOutcome::kForward);
  std::vector<std::string> steps;
  for (const std::string& what : fake.trace()) {
    // Events on other files and directories are dropped, leaving the clock reads and what happens
    // to the log.
    if (what == "clock" || what.find(" /home/MERIDOX.LOG") != std::string::npos) {
      steps.push_back(what);
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "lock /home/MERIDOX.LOG", "clock", "clock", "append /home/MERIDOX.LOG",
                       "release /home/MERIDOX.LOG", "close /home/MERIDOX.LOG"}));
}

// Where a break may stop the run, one that comes while another run locks the
// log ends the wait, and the record is left out whole.
TEST_F(LogRecordPiecesTest, ABreakDuringTheWaitForTheLogLeavesTheRecordOut) {
  fake.files().addFile("/home/MERIDOX.LOG", "old\r\n");
  fake.files().lockBusy(true);
  int checks = 0;
  {
    // A rehearsal with a free lock counts the break checks made before the lock event. These are
    // the trim, the change of directory, the open and the lock step, so checks becomes 4 and the
    // fifth check of the busy run falls inside the wait.
    fake::FakePlatform clean;
    clean.files().addDirectory("/home");
    RunContext context{clean.platform(), config()};
    appendLogRecord(context, receipt, ScreenOutcome::kForward);
    const std::vector<std::string> trace = clean.trace();
    const auto lock = static_cast<std::size_t>(
        std::find(trace.begin(), trace.end(), "lock /home/MERIDOX.LOG") - trace.begin());
    for (std::size_t events : clean.terminal().eventsAtChecks()) checks += events <= lock;
  }
  fake.terminal().breakAtCheck(checks + 1);  // the host's own look while it waits
  EXPECT_THROW(appendLogRecord(run, receipt, ScreenOutcome::kForward), BreakRequested);
  EXPECT_EQ(fake.files().lockedFileCount(), 0u);
  run.showBreakStop("*Break*");
  EXPECT_THROW(endRun(run, 0), Exited);
  EXPECT_EQ(fake.files().fileBytes("/home/MERIDOX.LOG"), "old\r\n");
  EXPECT_EQ(fake.files().openFileCount(), 0u);
}

}  // namespace
}  // namespace meridox
