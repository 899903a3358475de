#include "forward/activity_log.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"

namespace meridox {
namespace {

struct RecordCase {
  const char* name;
  FaxReceipt receipt;
  ScreenOutcome outcome;
  const char* record;
};

class LogRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(LogRecordTest, SpellsTheRecordOfTheFaxHandled) {
  const RecordCase& c = GetParam();
  EXPECT_EQ(logRecord(c.receipt, c.outcome, "14:03:27", "06-15-1996"), c.record);
}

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

class AppendLogRecordTest : public ::testing::Test {
 protected:
  AppendLogRecordTest() {
    fake.addDirectory("/home");
    fake.setClock({{1996, 6, 15, 14, 3, 27, 60}});
    run.config.homeDir = "/home/";
    run.config.logFilePath = "MERIDOX.LOG";
  }

  fake::FakePlatform fake;
  RunContext run{fake.platform()};
  FaxReceipt receipt{"RCV0042.FAX", "555 010 0199"};
};

TEST_F(AppendLogRecordTest, WritesTheSameTextAsTheRecord) {
  appendLogRecord(run, receipt, ScreenOutcome::kForward);
  EXPECT_EQ(fake.fileBytes("/home/MERIDOX.LOG"),
            logRecord(receipt, ScreenOutcome::kForward, "14:03:28", "06-15-1996"));
}

TEST_F(AppendLogRecordTest, ABreakAtTheClockLeavesThePiecesWrittenSoFar) {
  // Steps: trim, change directory, open, three writes, then the first clock reading.
  fake.breakAtCheck(7);
  EXPECT_THROW(appendLogRecord(run, receipt, ScreenOutcome::kForward), BreakRequested);
  run.gate.open();
  run.channels.closeAll();
  EXPECT_EQ(fake.fileBytes("/home/MERIDOX.LOG"), "Fax file RCV0042.FAX received at ");
}

}  // namespace
}  // namespace meridox
