#include "ground/channels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "testing/error_of.h"
#include "testing/fake_platform.h"

namespace meridox {
namespace {

using test::errorOf;

class ChannelsTest : public ::testing::Test {
 protected:
  ChannelsTest() {
    fake.files().addFile("/d/a.txt", "a\r\n");
    fake.files().addFile("/d/log", "old\x1a");
    fake.files().setCwd("/d");
  }

  static std::optional<std::uint64_t> atEnd(OutputFile&) { return std::nullopt; }

  fake::FakePlatform fake;
  StepGate gate{fake.platform().terminal};
  Channels channels{fake.platform().files, gate};
};

TEST_F(ChannelsTest, RefusesBadNamesBeforeABusyChannel) {
  channels.openForReading(1, "a.txt", Sharing::kCompatibility);
  EXPECT_EQ(errorOf([&] { channels.openForReading(1, "", Sharing::kCompatibility); }), 52);
  EXPECT_EQ(errorOf([&] { channels.openForReading(1, "*.txt", Sharing::kCompatibility); }), 64);
  EXPECT_EQ(errorOf([&] { channels.openForReading(1, "a.txt", Sharing::kCompatibility); }), 55);
  EXPECT_EQ(errorOf([&] { channels.openForAppend(1, "log", atEnd); }), 55);
  EXPECT_EQ(errorOf([&] { channels.openForReading(2, "gone.txt", Sharing::kCompatibility); }), 53);
  EXPECT_EQ(errorOf([&] { channels.openForReading(2, "no/a.txt", Sharing::kCompatibility); }), 76);
}

TEST_F(ChannelsTest, WritesReachTheFileAtTheCloseAtThePositionChosen) {
  channels.openForAppend(6, "log", [](OutputFile& file) { return file.size() - 1; });
  channels.write(6, "new\r\n");
  EXPECT_EQ(fake.files().fileBytes("/d/log"), "old\x1a");
  channels.closeAll();
  EXPECT_EQ(fake.files().fileBytes("/d/log"), "oldnew\r\n");
  EXPECT_FALSE(channels.isOpen(6));
}

TEST_F(ChannelsTest, WriteToAChannelThatIsNotOpenForWritingIs52) {
  channels.openForReading(1, "a.txt", Sharing::kCompatibility);
  EXPECT_EQ(errorOf([&] { channels.write(6, "x"); }), 52);
  EXPECT_EQ(errorOf([&] { channels.write(1, "x"); }), 52);
}

TEST_F(ChannelsTest, AFailedWriteOutReleasesItsChannelBeforeRaising) {
  channels.openForReading(1, "a.txt", Sharing::kCompatibility);
  channels.openForAppend(6, "log", atEnd);
  channels.write(6, "line\r\n");
  fake.fail(fake::Op::kAppend, 1, 61);
  EXPECT_EQ(errorOf([&] { channels.closeAll(); }), 61);
  EXPECT_FALSE(channels.isOpen(6));
  EXPECT_EQ(errorOf([&] { channels.write(6, "x"); }), 52);
  EXPECT_EQ(fake.files().openFileCount(), 0u);  // channel 1 was closed first, 6 is released
}

TEST_F(ChannelsTest, ALongLineIsWrittenOutBeforeTheClose) {
  channels.createForWriting(8, "job");
  fake.fail(fake::Op::kWriteAt, 1, 61);
  EXPECT_EQ(errorOf([&] { channels.write(8, std::string(10000, 'x')); }), 61);
  EXPECT_FALSE(channels.isOpen(8));
  EXPECT_EQ(fake.files().openFileCount(), 0u);
}

TEST_F(ChannelsTest, ReportingCloseGoesOnAfterEachFailure) {
  channels.openForAppend(6, "log", atEnd);
  channels.createForWriting(8, "job");
  channels.write(6, "a");
  channels.write(8, "b");
  fake.fail(fake::Op::kAppend, 1, 61, /*fromThenOn=*/true);
  fake.fail(fake::Op::kWriteAt, 1, 61, /*fromThenOn=*/true);
  std::vector<int> reported;
  EXPECT_FALSE(channels.closeAllReporting(
      [&](const RunError& failure) { reported.push_back(failure.number()); }));
  EXPECT_EQ(reported, (std::vector<int>{61, 61}));
  EXPECT_EQ(fake.files().openFileCount(), 0u);
}

// The end's close, past the gate, waits for a log locked elsewhere as long as
// a host waits, a break pending or not: the log's text stays out whole, its
// failure is reported, and the other channels are still written.
TEST_F(ChannelsTest, ACloseWithTheGateOpenWaitsForALockedLogWhateverBreak) {
  channels.openForAppend(6, "log", atEnd);
  channels.createForWriting(8, "job");
  channels.write(6, "record\r\n");
  channels.write(8, "line\r\n");
  gate.open();
  fake.files().lockBusy(true);
  fake.terminal().breakAtCheck(1);
  std::vector<int> reported;
  EXPECT_FALSE(channels.closeAllReporting(
      [&](const RunError& failure) { reported.push_back(failure.number()); }));
  EXPECT_EQ(reported, (std::vector<int>{70}));
  EXPECT_EQ(fake.files().fileBytes("/d/log"), "old\x1a");
  EXPECT_EQ(fake.files().fileBytes("/d/job"), "line\r\n");
  EXPECT_EQ(fake.files().openFileCount(), 0u);
}

// A lock taken ahead covers the text written next: one lock, kept to the
// close, and the text goes where the position chooser says, an append when
// it names none.
TEST_F(ChannelsTest, ALockTakenAheadCoversTheTextUntilTheClose) {
  channels.openForAppend(6, "log", atEnd);
  channels.lock(6);
  channels.lock(6);  // one lock, however often asked
  EXPECT_EQ(fake.files().lockedFileCount(), 1u);
  channels.write(6, "new\r\n");
  channels.closeAll();
  EXPECT_EQ(fake.files().lockedFileCount(), 0u);
  EXPECT_EQ(fake.files().fileBytes("/d/log"), "old\x1anew\r\n");
  EXPECT_EQ(fake.calls(fake::Op::kLock), 1);
  EXPECT_EQ(fake.trace(),
            (std::vector<std::string>{"checkName log", "openForAppend log", "lock /d/log",
                                      "append /d/log", "release /d/log", "close /d/log"}));
}

TEST_F(ChannelsTest, LockingAChannelThatIsNotAnAppendOneIs52) {
  channels.createForWriting(8, "job");
  EXPECT_EQ(errorOf([&] { channels.lock(8); }), 52);
  EXPECT_EQ(errorOf([&] { channels.lock(6); }), 52);
}

// On a failure's way to the trap the locks go, the channels stay.
TEST_F(ChannelsTest, ReleasingTheLocksKeepsTheChannelsOpen) {
  channels.openForAppend(6, "log", atEnd);
  channels.lock(6);
  channels.releaseLocks();
  EXPECT_EQ(fake.files().lockedFileCount(), 0u);
  EXPECT_TRUE(channels.isOpen(6));
  channels.write(6, "line\r\n");
  channels.closeAll();
  EXPECT_EQ(fake.files().fileBytes("/d/log"), "old\x1aline\r\n");
  EXPECT_EQ(fake.calls(fake::Op::kLock), 2);
}

// A break cuts a wait for the log short only where it can stop the run at
// once: not among the steps that are one for it.
struct WaitCase {
  const char* name;
  bool inUnit;
  bool stopped;  ///< BreakRequested, else 70 as a host that gives up
  friend void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }
};

class LockWaitTest : public ChannelsTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(LockWaitTest, EndsByTheBreakOnlyWhereTheBreakMayStopTheRun) {
  channels.openForAppend(6, "log", atEnd);
  if (GetParam().inUnit) gate.beginUnit("record");
  fake.files().lockBusy(true);
  fake.terminal().breakAtCheck(1);
  if (GetParam().stopped) {
    EXPECT_THROW(channels.lock(6), BreakRequested);
  } else {
    EXPECT_EQ(errorOf([&] { channels.lock(6); }), 70);
    EXPECT_THROW(gate.endUnit(), BreakRequested);
  }
  EXPECT_EQ(fake.files().lockedFileCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Waits, LockWaitTest,
                         ::testing::Values(WaitCase{"AStep", false, true},
                                           WaitCase{"InsideOneStep", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelsTest, EveryStepPassesTheGate) {
  channels.openForReading(1, "a.txt", Sharing::kCompatibility);
  fake.terminal().breakAtCheck(1);
  EXPECT_THROW(channels.readTextItem(1), BreakRequested);
  EXPECT_EQ(fake.calls(fake::Op::kRead), 0);
}

TEST_F(ChannelsTest, ReadingAChannelThatIsNotOpenForReadingIs52) {
  channels.createForWriting(2, "job");
  EXPECT_EQ(errorOf([&] { channels.readTextItem(2); }), 52);
  EXPECT_EQ(errorOf([&] { channels.readTextItem(4); }), 52);
}

// One item is one step, but its reading stops for a break at a buffer fill:
// an item that never ends (NULs are dropped) must not outlast a Ctrl+C.
TEST_F(ChannelsTest, ABreakStopsALongItemAtTheNextFill) {
  fake.files().addFile("/d/zeros", std::string(1 << 20, '\0'));
  channels.openForReading(1, "zeros", Sharing::kCompatibility);
  fake.terminal().breakAtCheck(3);  // the step's own check, the first fill, the second
  EXPECT_THROW(channels.readTextItem(1), BreakRequested);
  EXPECT_EQ(fake.calls(fake::Op::kRead), 1) << "read on after the break";
}

}  // namespace
}  // namespace meridox
