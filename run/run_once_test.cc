#include "run/run_once.h"

#include <gmock/gmock.h>

#include <memory>

#include "platform/run_error.h"
#include "testing/installation_fixture.h"

namespace meridox {
namespace {

using ::testing::ElementsAre;

class RunOnceTest : public InstallationTest {
 protected:
  // The current directory and the number of open files when `what` happened.
  fake::Event eventOf(const std::string& what) const {
    // The first match wins, so a step that occurs twice, as "changeDirectory /home" does on the
    // forward road, is seen only at its first occurrence.
    for (const auto& event : fake.events()) {
      if (event.what == what) return event;
    }
    ADD_FAILURE() << "never happened: " << what;
    return {};
  }
};

TEST_F(RunOnceTest, ForwardsAnUnlistedSender) {
  install();
  EXPECT_EQ(run(), 3);
  ASSERT_EQ(fake.interpreter().jobs().size(), 1u);
  EXPECT_EQ(fake.interpreter().jobs()[0].cwd, "/in");
  EXPECT_EQ(fake.interpreter().jobs()[0].content, "BGFAX /SEND RCV0042.FAX     5550123\r\n");
  EXPECT_FALSE(fake.files().hasFile(statusFilePath));
  EXPECT_FALSE(fake.files().hasFile("/in/SEND.BAT"));
  EXPECT_EQ(fake.files().fileBytes(logFilePath), kForwardRecord);
  // Only the status file and the batch file go; the received image must survive the run.
  EXPECT_EQ(fake.files().fileBytes("/in/RCV0042.FAX"), "fax image");
  EXPECT_EQ(fake.files().cwd(), "/home");
  EXPECT_EQ(fake.files().openFileCount(), 0u);
}

TEST_F(RunOnceTest, HoldsAListedSender) {
  // The match stands second, so the screening has to read past an entry that differs.
  holdList = "5551234\r\n555 010 0199\r\nEOF\r\n";
  install();
  EXPECT_EQ(run(), 2);
  EXPECT_TRUE(fake.interpreter().jobs().empty());
  EXPECT_EQ(fake.calls(fake::Op::kCreateForWriting), 0);
  EXPECT_FALSE(fake.files().hasFile(statusFilePath));
  EXPECT_EQ(fake.files().fileBytes(logFilePath), kHoldRecord);
  EXPECT_EQ(fake.files().cwd(), "/home");
  EXPECT_EQ(fake.files().openFileCount(), 0u);
}

TEST_F(RunOnceTest, TakesTheStepsInTheFixedOrderOnTheForwardRoad) {
  install();
  run();
  std::vector<std::string> fileSteps;
  for (const auto& what : fake.trace()) {
    // Matching at position 0 keeps just these kinds of step, so other traced events cannot upset
    // the list; the space in "lock " shuts out longer names that begin the same way.
    if (what.rfind("open", 0) == 0 || what.rfind("create", 0) == 0 ||
        what.rfind("changeDirectory", 0) == 0 || what.rfind("runBatchJob", 0) == 0 ||
        what.rfind("deleteMatching", 0) == 0 || what.rfind("lock ", 0) == 0 ||
        what.rfind("append", 0) == 0 || what.rfind("exit", 0) == 0) {
      fileSteps.push_back(what);
    }
  }
  // Once the job has run, the log is reached and held before the deletions,
  // back in the inbound directory; the record follows in the home directory.
  EXPECT_THAT(
      fileSteps,
      ElementsAre("openForReading MERIDOX.CFG", "openForAppend /home/MERIDOX.LOG",
                  "openForReading /bgfax/STATUS.TXT deny-none", "openForReading /home/HOLD.LST",
                  "changeDirectory /in", "createForWriting SEND.BAT", "runBatchJob SEND.BAT",
                  "changeDirectory /home", "openForAppend /home/MERIDOX.LOG",
                  "lock /home/MERIDOX.LOG", "changeDirectory /in",
                  "deleteMatching /bgfax/STATUS.TXT", "deleteMatching SEND.BAT",
                  "changeDirectory /home", "append /home/MERIDOX.LOG", "exit 3"));
  // Where each step ran and how many files were open then.
  EXPECT_EQ(eventOf("openForReading /home/HOLD.LST").cwd, "/start");
  // The count leaves out the file being opened: configuration, log and status file make 3 here,
  // the hold list makes 4 by the time SEND.BAT is created, and all are closed before the job runs.
  EXPECT_EQ(eventOf("openForReading /home/HOLD.LST").openFiles, 3u);
  EXPECT_EQ(eventOf("createForWriting SEND.BAT").openFiles, 4u);
  EXPECT_EQ(eventOf("runBatchJob SEND.BAT").openFiles, 0u);
  EXPECT_EQ(eventOf("runBatchJob SEND.BAT").cwd, "/in");
  EXPECT_EQ(eventOf("deleteMatching SEND.BAT").cwd, "/in");
}

TEST_F(RunOnceTest, HoldRoadKeepsItsFilesOpenUntilTheRecordIsWritten) {
  holdList = "555 010 0199\r\n";
  install();
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(eventOf("changeDirectory /home").openFiles, 4u);
  EXPECT_EQ(eventOf("deleteMatching /bgfax/STATUS.TXT").openFiles, 0u);
  EXPECT_EQ(eventOf("deleteMatching /bgfax/STATUS.TXT").cwd, "/home");
  // The record goes through the log opened at start-up; the forward road, having closed it for the
  // job, opens it a second time.
  EXPECT_EQ(fake.calls(fake::Op::kOpenForAppend), 1);
}

// A relative setting is resolved against whatever directory is current then.
struct RelativeCase {
  bool held;
  friend void PrintTo(const RelativeCase& c, std::ostream* out) {
    *out << (c.held ? "hold" : "forward");
  }
  const char* logWrittenAt;
  const char* statusDeletedFrom;
};

class RelativeSettingsTest : public InstallationTest,
                             public ::testing::WithParamInterface<RelativeCase> {};

// On the forward road the log is reopened from /home and the status file deleted from /in. On the
// hold road the log is still the one opened in /start, while the deletion happens in /home. The
// same two relative names therefore end at different paths.
TEST_P(RelativeSettingsTest, FollowTheCurrentDirectory) {
  const RelativeCase& c = GetParam();
  logFilePath = "LOCAL.LOG";
  statusFilePath = "RCV.TXT";
  holdList = c.held ? "555 010 0199\r\nEOF\r\n" : "EOF\r\n";
  install();
  // Copies in both directories show which one the deletion hits; the original in /start stays
  // either way.
  fake.files().addFile("/in/RCV.TXT", "copy");
  fake.files().addFile("/home/RCV.TXT", "copy");
  EXPECT_EQ(run(), c.held ? 2 : 3);
  EXPECT_EQ(fake.files().fileBytes(c.logWrittenAt), c.held ? kHoldRecord : kForwardRecord);
  EXPECT_TRUE(fake.files().hasFile("/start/LOCAL.LOG"));  // the start-up open creates it
  EXPECT_FALSE(fake.files().hasFile(c.statusDeletedFrom));
  EXPECT_TRUE(fake.files().hasFile("/start/RCV.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Roads, RelativeSettingsTest,
                         ::testing::Values(RelativeCase{false, "/home/LOCAL.LOG", "/in/RCV.TXT"},
                                           RelativeCase{true, "/start/LOCAL.LOG", "/home/RCV.TXT"}),
                         [](const auto& info) { return info.param.held ? "Hold" : "Forward"; });

TEST_F(RunOnceTest, FailureBeforeAnyRoadEndsWithStatus1AndLeavesTheFaxAlone) {
  install();
  // Opens for reading count configuration, status file, hold list; the log, opened for append, is
  // not among them.
  fake.fail(fake::Op::kOpenForReading, 3, 53);  // the hold list
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(fake.files().hasFile(statusFilePath));
  EXPECT_TRUE(fake.interpreter().jobs().empty());
  EXPECT_EQ(fake.files().fileBytes(logFilePath), "");
}

// A log that may only grow, with a Ctrl-Z among its last bytes: the record
// would go over the Ctrl-Z, which the log refuses (57). That is known once
// the log is locked, before anything is deleted: the fax is left as it was,
// sent or not, and nothing says it was handled.
struct AppendOnlyCase {
  const char* name;
  bool held;
  std::string log;
  int status;
  friend void PrintTo(const AppendOnlyCase& c, std::ostream* out) { *out << c.name; }
};

class AppendOnlyLogTest : public InstallationTest,
                          public ::testing::WithParamInterface<AppendOnlyCase> {};

TEST_P(AppendOnlyLogTest, IsRefusedOverItsCtrlZBeforeTheDeletions) {
  const AppendOnlyCase& c = GetParam();
  if (c.held) holdList = "555 010 0199\r\nEOF\r\n";
  log = c.log;
  install();
  fake.files().setAppendOnly(logFilePath);
  EXPECT_EQ(run(), c.status);
  const bool refused = c.status == 1;
  const std::string record = c.held ? kHoldRecord : kForwardRecord;
  EXPECT_EQ(fake.files().fileBytes(logFilePath), refused ? c.log : c.log + record);
  EXPECT_EQ(fake.files().hasFile(statusFilePath), refused);
  EXPECT_EQ(fake.interpreter().jobs().size(), c.held ? 0u : 1u);
  EXPECT_EQ(fake.files().hasFile("/in/SEND.BAT"), refused && !c.held);
  EXPECT_EQ(fake.calls(fake::Op::kDeleteMatching), refused ? 0 : c.held ? 1 : 2);
  EXPECT_EQ(fake.files().openFileCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Roads, AppendOnlyLogTest,
                         ::testing::Values(AppendOnlyCase{"ForwardOverACtrlZ", false, "old\r\n\x1a",
                                                          1},
                                           AppendOnlyCase{"HoldOverACtrlZ", true, "old\r\n\x1a", 1},
                                           AppendOnlyCase{"ForwardAtTheEnd", false, "old\r\n", 3},
                                           AppendOnlyCase{"HoldAtTheEnd", true, "old\r\n", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A fresh installation per run of a sweep.
struct Installation : InstallationTest {
  // The base test class leaves this pure virtual; without a body the loop below could not create
  // installations itself.
  void TestBody() override {}
};

// The trap's own steps are step boundaries too: a break there is a break, not a failure.
TEST(BreakInTheTrap, StopsTheRunAtEveryBoundaryUpToTheExitLine) {
  Installation failing;
  failing.install();
  failing.fake.files().deleteForTest(failing.statusFilePath);
  ASSERT_EQ(failing.run(), 1);
  // A failing run without a break, its status file missing, counts the checks; the loop then
  // breaks at each in turn, from 1 up to that number.
  const int checks = failing.fake.terminal().breakChecks();
  for (int at = 1; at <= checks; ++at) {
    SCOPED_TRACE("break at check " + std::to_string(at));
    Installation broken;
    broken.install();
    broken.fake.files().deleteForTest(broken.statusFilePath);
    broken.fake.terminal().breakAtCheck(at);
    EXPECT_EQ(broken.run(), 0);
    const std::string& screen = broken.fake.terminal().consoleText();
    EXPECT_NE(screen.find("*Break*"), std::string::npos);
    EXPECT_EQ(screen.find("EXITING WITH ERRORLEVEL 1"), std::string::npos);
    EXPECT_EQ(broken.fake.files().openFileCount(), 0u);
    // The last boundary is the one before the exit line, well inside the trap.
    if (at == checks) {
      EXPECT_NE(screen.find("File Not Found ERROR"), std::string::npos);
    }
  }
}

// A break or a signal that comes during the record step waits for it; when
// one of its steps fails, the break stops the run at the trap's first step
// (*Break*, 0, no trap message) and the signal ends it at once, each with
// what the step had done before the failure: only a record step that
// completes leaves the status file gone exactly when the record is there.
struct UnitFailureCase {
  const char* name;
  bool held;
  fake::Op op;
  int nth;  // that call of `op`, counted over the whole run, fails
  int number;
  bool statusKept;
  bool jobKept;
  bool recorded;
  int trapStatus = 1;  // without a break or a signal: 255 where the trap's log write fails too
  friend void PrintTo(const UnitFailureCase& c, std::ostream* out) { *out << c.name; }
};

enum class During { kNothing, kBreak, kSignal };

class UnitFailureTest : public ::testing::TestWithParam<UnitFailureCase> {
 protected:
  struct Ending {
    int status;
    std::string screen;
    bool statusKept, jobKept;
    std::string log;
  };
  static std::unique_ptr<Installation> fresh(bool held) {
    auto installation = std::make_unique<Installation>();
    if (held) installation->holdList = "555 010 0199\r\nEOF\r\n";
    installation->install();
    return installation;
  }
  // Where a clean run's record step begins: its break checks until then,
  // and its operations until then.
  static std::pair<int, int> unitStart(bool held) {
    const std::unique_ptr<Installation> clean = fresh(held);
    EXPECT_EQ(clean->run(), held ? 2 : 3);
    const std::vector<fake::Event>& events = clean->fake.events();
    std::size_t first = 0;
    bool afterJob = held;
    for (; first < events.size(); ++first) {
      const std::string& what = events[first].what;
      if (what.rfind("runBatchJob", 0) == 0) afterJob = true;
      if (afterJob && (held ? what.rfind("lock ", 0) == 0 : what == "changeDirectory /home")) {
        break;
      }
    }
    EXPECT_LT(first, events.size());
    int checks = 0;
    for (std::size_t at : clean->fake.terminal().eventsAtChecks()) checks += at <= first;
    return {checks, events[first].calls};
  }
  static Ending runWith(const UnitFailureCase& c, During during) {
    const auto [checks, calls] = unitStart(c.held);
    const std::unique_ptr<Installation> installation = fresh(c.held);
    fake::FakePlatform& fake = installation->fake;
    fake.fail(c.op, c.nth, c.number);
    if (during == During::kBreak) fake.terminal().breakAtCheck(checks + 1);
    if (during == During::kSignal) fake.endRequestAtCall(calls + 1, 15);
    const int status = installation->run();
    const std::string& log = installation->logFilePath;
    return {status, fake.terminal().consoleText(),
            fake.files().hasFile(installation->statusFilePath),
            fake.files().hasFile("/in/SEND.BAT"),
            fake.files().hasFile(log) ? fake.files().fileBytes(log) : ""};
  }
};

TEST_P(UnitFailureTest, LeavesWhatTheStepDidBeforeItsFailure) {
  const UnitFailureCase& c = GetParam();
  const char* record = c.held ? Installation::kHoldRecord : Installation::kForwardRecord;
  for (During during : {During::kNothing, During::kBreak, During::kSignal}) {
    SCOPED_TRACE(during == During::kNothing ? "no break"
                 : during == During::kBreak ? "break"
                                            : "signal");
    const Ending ending = runWith(c, during);
    EXPECT_EQ(ending.statusKept, c.statusKept);
    EXPECT_EQ(ending.jobKept, c.jobKept);
    EXPECT_EQ(ending.log.find(record) != std::string::npos, c.recorded);
    switch (during) {
      case During::kNothing:
        EXPECT_EQ(ending.status, c.trapStatus);
        EXPECT_EQ(ending.screen.find("EXITING WITH ERRORLEVEL 1") != std::string::npos,
                  c.trapStatus == 1);
        break;
      case During::kBreak:
        EXPECT_EQ(ending.status, 0);
        EXPECT_NE(ending.screen.find("*Break*"), std::string::npos);
        EXPECT_EQ(ending.screen.find("ERROR"), std::string::npos) << ending.screen;
        EXPECT_EQ(ending.log.find("Disk Full"), std::string::npos);
        break;
      case During::kSignal:
        EXPECT_EQ(ending.status, 128 + 15);
        EXPECT_EQ(ending.screen.find("*Break*"), std::string::npos);
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RecordSteps, UnitFailureTest,
    ::testing::Values(UnitFailureCase{"ForwardHomeNotEntered", false, fake::Op::kChangeDirectory, 2,
                                      err::kPathNotFound, true, true, false},
                      UnitFailureCase{"ForwardLogNotLocked", false, fake::Op::kLock, 1,
                                      err::kPermissionDenied, true, true, false},
                      UnitFailureCase{"ForwardStatusNotDeleted", false, fake::Op::kDeleteMatching,
                                      1, err::kPathFileAccessError, true, true, false},
                      UnitFailureCase{"ForwardJobNotDeleted", false, fake::Op::kDeleteMatching, 2,
                                      err::kPathFileAccessError, false, true, false},
                      UnitFailureCase{"ForwardHomeGoneBeforeTheRecord", false,
                                      fake::Op::kChangeDirectory, 4, err::kPathNotFound, false,
                                      false, false},
                      UnitFailureCase{"ForwardRecordNotWritten", false, fake::Op::kAppend, 1,
                                      err::kDiskFull, false, false, false, 255},
                      UnitFailureCase{"HoldLogNotLocked", true, fake::Op::kLock, 1,
                                      err::kPermissionDenied, true, false, false},
                      UnitFailureCase{"HoldRecordNotWritten", true, fake::Op::kAppend, 1,
                                      err::kDiskFull, true, false, false, 255},
                      UnitFailureCase{"HoldStatusNotDeleted", true, fake::Op::kDeleteMatching, 1,
                                      err::kPathFileAccessError, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meridox
