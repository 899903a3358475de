// Both roads, once for every platform call they make, with that call failing.

#include "testing/fault_sweep.h"

#include <gmock/gmock.h>

#include "forward/relay.h"
#include "platform/run_error.h"

namespace meridox::sweep {
namespace {

constexpr std::size_t kNever = std::string::npos;

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

std::size_t indexOf(const std::vector<std::string>& trace, const std::string& what) {
  auto it = std::find(trace.begin(), trace.end(), what);
  return it == trace.end() ? kNever : static_cast<std::size_t>(it - trace.begin());
}

// The steps the trap may take once a failure struck: its screen lines, the
// home directory, the closing of the channels (with the lock let go on the
// way out) and the exit.
bool isTrapStep(const std::string& what) {
  for (const char* prefix : {"write ", "lineEnd", "changeDirectory ", "hold ", "writeAt ",
                             "release ", "close ", "unlockDirectory ", "exit "}) {
    if (what.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The standard message of the fatal report on the screen, or empty.
std::string fatalMessage(const std::string& screen) {
  std::size_t at = screen.find(" in module meridox at ");
  if (at == std::string::npos) return {};
  std::size_t lineStart = screen.rfind('\n', at);
  return screen.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                       at - (lineStart == std::string::npos ? 0 : lineStart + 1));
}

bool isStandardMessage(const std::string& text) {
  for (int number = 1; number <= 255; ++number) {
    if (standardMessage(number) == text && text != "Unprintable error") return true;
  }
  return false;
}

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.rfind(prefix, 0) == 0;
}

// While the log is held, nothing happens but its own record's write: no
// hand-over, no other lock, nothing that could wait for another run.
void expectTheHoldCoversOnlyItsRecord(const fake::FakePlatform& fake) {
  std::string held;
  for (const fake::Event& event : fake.events()) {
    if (startsWith(event.what, "hold ")) held = event.what.substr(5);
    if (event.heldFiles > 0) {
      EXPECT_EQ(event.what, "writeAt " + held) << "while " << held << " was held";
    }
  }
  EXPECT_EQ(fake.heldFileCount(), 0u);
}

constexpr int kTrapNumbers[] = {err::kOutOfMemory, err::kInternalError, err::kFileNotFound,
                                err::kDiskFull};

class FaultSweepTest : public RoadRun, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(FaultSweepTest, KeepsThePromisesWhateverFailed) {
  const SweepCase& c = GetParam();
  RoadRun clean;
  clean.layOut(c.road);
  ASSERT_EQ(clean.runWatched(), c.road == Road::kForward ? 3 : 2);
  const std::vector<std::string> cleanSteps = clean.fake.trace();

  layOut(c.road);
  fake.fail(c.op, c.nth, c.number, c.repeating);
  const int status = runWatched();
  ASSERT_GE(failedAfterEvents(), 0) << "the planned failure never struck";
  const std::vector<std::string> steps = fake.trace();
  const std::string& screen = fake.consoleText();
  const std::size_t done = completedSteps(*this, c.op);
  auto completed = [&](const std::string& what) {
    std::size_t at = indexOf(cleanSteps, what);
    return at != kNever && at < done;
  };

  // Up to the failure the run went as a clean one; after it only the trap ran.
  ASSERT_LE(done, std::min(steps.size(), cleanSteps.size()));
  EXPECT_TRUE(std::equal(steps.begin(), steps.begin() + done, cleanSteps.begin()));
  std::size_t trapFrom = done;
  if (c.op != fake::Op::kRead) {
    ASSERT_LT(done, steps.size());
    EXPECT_EQ(steps[done].rfind(eventPrefix(c.op), 0), 0u) << steps[done];
    ++trapFrom;
  }
  for (std::size_t i = trapFrom; i < steps.size(); ++i) {
    EXPECT_TRUE(isTrapStep(steps[i])) << "step " << i << " after the failure: " << steps[i];
  }

  // How the run ended.
  EXPECT_TRUE(status == 1 || status == 255) << "status " << status;
  EXPECT_EQ(contains(screen, "EXITING WITH ERRORLEVEL 1"), status == 1);
  EXPECT_FALSE(contains(screen, "EXITING WITH ERRORLEVEL 2"));
  EXPECT_FALSE(contains(screen, "EXITING WITH ERRORLEVEL 3"));
  EXPECT_FALSE(contains(screen, "*Break*"));
  const std::string fatal = fatalMessage(screen);
  EXPECT_EQ(!fatal.empty(), status == 255) << screen;
  if (!fatal.empty()) {
    EXPECT_TRUE(isStandardMessage(fatal)) << fatal;
  }

  // The trap's messages: only for their own numbers, a logged one on the
  // screen only with its line in the log, else the log channel was closed.
  const std::string logBytes = fake.fileBytes(logFilePath);
  std::string trapLine;
  for (int number : kTrapNumbers) {
    const std::string message(trapMessage(number));
    const bool shown = contains(screen, message);
    if (number != c.number) {
      EXPECT_FALSE(shown) << message;
      EXPECT_FALSE(contains(logBytes, message)) << message;
    } else if (number == err::kFileNotFound) {
      EXPECT_TRUE(shown);
      EXPECT_FALSE(contains(logBytes, message));
    } else if (shown) {
      trapLine = message + "\r\n";
    } else {
      EXPECT_EQ(status, 255);
      EXPECT_EQ(fatal, standardMessage(err::kBadFileNameOrNumber));
    }
  }

  // What was written before the failure stays; nothing due after it happened.
  const std::string record = c.road == Road::kForward ? kForwardRecord : kHoldRecord;
  EXPECT_EQ(logBytes, (completed("writeAt " + logFilePath) ? record : "") + trapLine);
  EXPECT_EQ(fake.hasFile(statusFilePath), !completed("deleteMatching " + statusFilePath));
  const std::string line = sendLine(faxFileName, forwardTarget);
  ASSERT_EQ(fake.jobs().size(), completed("runBatchJob SEND.BAT") ? 1u : 0u);
  if (!fake.jobs().empty()) {
    EXPECT_EQ(fake.jobs()[0].content, line);
  }
  const std::string job = "/in/SEND.BAT";
  if (!completed("createForWriting SEND.BAT") || completed("deleteMatching SEND.BAT")) {
    EXPECT_FALSE(fake.hasFile(job));
  } else if (completed("close " + job)) {
    EXPECT_EQ(fake.fileBytes(job), line);
  } else if (fake.hasFile(job)) {
    EXPECT_TRUE(line.starts_with(fake.fileBytes(job))) << fake.fileBytes(job);
  }
  EXPECT_EQ(fake.fileBytes("/in/RCV0042.FAX"), "fax image");
  EXPECT_EQ(fake.fileBytes(holdListPath), holdList);
  EXPECT_EQ(fake.openFileCount(), 0u);
  expectTheHoldCoversOnlyItsRecord(fake);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultSweepTest, ::testing::ValuesIn(sweepCases()),
                         [](const auto& info) { return caseName(info.param); });

// The sweep is only as wide as the clean runs' calls.
TEST(FaultSweepCoverage, TheForwardRoadCallsEveryOperationTheHoldRoadNoJobOnes) {
  for (auto [op, calls] : cleanCalls(Road::kForward)) EXPECT_GT(calls, 0) << opName(op);
  for (auto [op, calls] : cleanCalls(Road::kHold)) {
    bool jobOp = op == fake::Op::kCreateForWriting || op == fake::Op::kLockDirectory ||
                 op == fake::Op::kRunBatchJob;
    EXPECT_EQ(calls == 0, jobOp) << opName(op);
  }
}

// --- breaks ---

// The runs the break sweep stops: both roads, and the trap with the log open
// (the job cannot be created, 51), whose message line is a record of its own.
enum class Scenario { kForward, kHold, kTrap };

struct BreakCase {
  Scenario scenario;
  friend void PrintTo(const BreakCase& c, std::ostream* out) {
    *out << (c.scenario == Scenario::kForward ? "Forward"
             : c.scenario == Scenario::kHold  ? "Hold"
                                              : "Trap");
  }
};

// A run of one scenario, on a fresh installation.
struct ScenarioRun {
  explicit ScenarioRun(Scenario scenario) {
    run.layOut(scenario == Scenario::kHold ? Road::kHold : Road::kForward);
    if (scenario == Scenario::kTrap) run.fake.fail(fake::Op::kCreateForWriting, 1, 51);
  }
  int go() { return run.runWatched(); }
  const fake::FakePlatform& fake() const { return run.fake; }
  fake::FakePlatform& fake() { return run.fake; }
  RoadRun run;
};

// Whether event `i` of `trace` is the first platform call of an elementary
// step (a file operation, a directory change, a clock reading, a screen
// write or colour, the pause), as opposed to a later call of the same step
// (the open after its name check, a line's end, a write-out's parts).
bool beginsAStep(const std::vector<std::string>& trace, std::size_t i) {
  const std::string& what = trace[i];
  for (const char* prefix :
       {"checkName ", "changeDirectory ", "deleteMatching ", "lockCurrentDirectory", "runBatchJob ",
        "clock", "clearTextArea", "setForeground ", "write ", "pauseTicks ", "hold "}) {
    if (startsWith(what, prefix)) return true;
  }
  const std::string previous = i == 0 ? "" : trace[i - 1];
  // A write-out without a hold, and a close with nothing left to write out.
  if (startsWith(what, "writeAt ")) return !startsWith(previous, "hold ");
  if (startsWith(what, "close ")) {
    return !startsWith(previous, "writeAt ") && !startsWith(previous, "release ");
  }
  return false;
}

// What any stop leaves: "*Break*" and nothing after it but the closing of
// the channels, every line of every file whole, everything closed, status 0.
void expectAStop(int status, const ScenarioRun& clean, const ScenarioRun& broken) {
  EXPECT_EQ(status, 0);
  const std::vector<std::string> trace = broken.fake().trace();
  auto stop = std::find(trace.begin(), trace.end(), "discardTypeAhead");
  ASSERT_NE(stop, trace.end());
  ASSERT_NE(stop + 1, trace.end());
  EXPECT_EQ(*(stop + 1), "write *Break*");
  for (auto it = stop + 2; it != trace.end() - 1; ++it) {
    bool closing = false;
    for (const char* prefix : {"close ", "hold ", "writeAt ", "release ", "unlockDirectory "}) {
      closing = closing || startsWith(*it, prefix);
    }
    EXPECT_TRUE(closing) << *it;
  }
  EXPECT_EQ(trace.back(), "exit 0");
  EXPECT_TRUE(broken.fake().consoleText().ends_with("*Break*"));
  // The log ends with its line whole or without it; so does the job.
  const std::string log = broken.fake().fileBytes(broken.run.logFilePath);
  EXPECT_TRUE(log.empty() || log == clean.fake().fileBytes(clean.run.logFilePath)) << log;
  const std::string line = sendLine(broken.run.faxFileName, broken.run.forwardTarget);
  const std::string job = broken.fake().fileBytes("/in/SEND.BAT");
  EXPECT_TRUE(job.empty() || job == line) << job;
  expectTheHoldCoversOnlyItsRecord(broken.fake());
  EXPECT_EQ(broken.fake().openFileCount(), 0u);
}

// The run's steps, without the job lock's release, which unwinding moves.
std::vector<std::string> steps(std::vector<std::string> trace) {
  std::erase_if(trace, [](const std::string& what) { return startsWith(what, "unlock"); });
  return trace;
}

class BreakSweepTest : public ::testing::TestWithParam<BreakCase> {};

// A break due before any step's first platform call stops the run right
// there: that call never comes, and every call before it did.
TEST_P(BreakSweepTest, ABreakDueAtAnOperationStopsThatVeryOperation) {
  ScenarioRun clean(GetParam().scenario);
  const int cleanStatus = clean.go();
  const std::vector<std::string> cleanTrace = clean.fake().trace();
  const auto exitLine = static_cast<std::size_t>(
      std::find_if(cleanTrace.begin(), cleanTrace.end(),
                   [](const std::string& what) {
                     return startsWith(what, "write EXITING WITH ERRORLEVEL ");
                   }) -
      cleanTrace.begin());
  ASSERT_LT(exitLine, cleanTrace.size());
  int swept = 0;
  for (std::size_t i = 0; i <= exitLine; ++i) {
    if (!beginsAStep(cleanTrace, i)) continue;
    SCOPED_TRACE("break due at event " + std::to_string(i) + ": " + cleanTrace[i]);
    ++swept;
    ScenarioRun broken(GetParam().scenario);
    broken.fake().breakAtEvent(i);
    const int status = broken.go();
    const std::vector<std::string> trace = broken.fake().trace();
    auto stop = std::find(trace.begin(), trace.end(), "discardTypeAhead");
    ASSERT_NE(stop, trace.end());
    EXPECT_EQ(steps({trace.begin(), stop}), steps({cleanTrace.begin(), cleanTrace.begin() + i}));
    expectAStop(status, clean, broken);
  }
  EXPECT_GT(swept, 10);
  // Once the exit line is shown a break changes nothing: not the colour left
  // in force, not the status.
  for (std::size_t i = exitLine + 1; i <= cleanTrace.size(); ++i) {
    SCOPED_TRACE("break due at event " + std::to_string(i) + " after the exit line");
    ScenarioRun broken(GetParam().scenario);
    broken.fake().breakAtEvent(i);
    EXPECT_EQ(broken.go(), cleanStatus);
    EXPECT_EQ(broken.fake().trace(), cleanTrace);
    EXPECT_EQ(broken.fake().consoleText(), clean.fake().consoleText());
  }
}

// A break at every check, the steps without a platform call of their own
// among them (the record's write, the setting updates, the closes of files
// read): the log holds its line exactly when the line's step came before.
TEST_P(BreakSweepTest, ABreakAtEveryCheckLeavesTheLogsLineWholeOrOut) {
  ScenarioRun clean(GetParam().scenario);
  clean.go();
  const std::vector<std::string> cleanTrace = clean.fake().trace();
  const std::vector<std::size_t>& checks = clean.fake().eventsAtChecks();
  ASSERT_GT(checks.size(), 30u);
  // The line's step is the first check after what it waits for: the date's
  // reading on the roads, the failure in the trap.
  std::size_t anchor = 0;
  for (std::size_t i = 0; i < cleanTrace.size(); ++i) {
    if (cleanTrace[i] == "clock" || cleanTrace[i] == "createForWriting SEND.BAT") anchor = i;
  }
  ASSERT_GT(anchor, 0u);
  std::size_t lineCheck = 0;
  while (lineCheck < checks.size() && checks[lineCheck] <= anchor) ++lineCheck;
  ASSERT_LT(lineCheck, checks.size());
  const std::string line = clean.fake().fileBytes(clean.run.logFilePath);
  ASSERT_FALSE(line.empty());
  for (std::size_t k = 1; k <= checks.size(); ++k) {
    SCOPED_TRACE("break at check " + std::to_string(k));
    ScenarioRun broken(GetParam().scenario);
    broken.fake().breakAtCheck(static_cast<int>(k));
    const int status = broken.go();
    const std::vector<std::string> trace = broken.fake().trace();
    auto stop = std::find(trace.begin(), trace.end(), "discardTypeAhead");
    ASSERT_NE(stop, trace.end());
    EXPECT_EQ(steps({trace.begin(), stop}),
              steps({cleanTrace.begin(), cleanTrace.begin() + checks[k - 1]}));
    expectAStop(status, clean, broken);
    EXPECT_EQ(broken.fake().fileBytes(broken.run.logFilePath), k > lineCheck + 1 ? line : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BreakSweepTest,
                         ::testing::Values(BreakCase{Scenario::kForward},
                                           BreakCase{Scenario::kHold}, BreakCase{Scenario::kTrap}),
                         [](const auto& info) {
                           return std::string(info.param.scenario == Scenario::kForward ? "Forward"
                                              : info.param.scenario == Scenario::kHold  ? "Hold"
                                                                                        : "Trap");
                         });

// A break while the job runs stops the run at the next step: the fax stays
// to be sent again, and nothing says it was forwarded.
TEST(BreakDuringTheJob, StopsAfterTheJobWithTheStatusFileAndTheJobKept) {
  ScenarioRun broken(Scenario::kForward);
  broken.fake().breakDuringJob();
  ScenarioRun clean(Scenario::kForward);
  clean.go();
  const int status = broken.go();
  expectAStop(status, clean, broken);
  const std::vector<std::string> trace = steps(broken.fake().trace());
  auto job = std::find(trace.begin(), trace.end(), "runBatchJob SEND.BAT");
  ASSERT_NE(job, trace.end());
  EXPECT_EQ(*(job + 1), "discardTypeAhead");  // not even the screen's clearing
  EXPECT_EQ(broken.fake().jobs().size(), 1u);
  EXPECT_TRUE(broken.fake().hasFile(broken.run.statusFilePath));
  EXPECT_EQ(broken.fake().fileBytes("/in/SEND.BAT"),
            sendLine(broken.run.faxFileName, broken.run.forwardTarget));
  EXPECT_EQ(broken.fake().fileBytes(broken.run.logFilePath), "");
  EXPECT_EQ(broken.fake().calls(fake::Op::kDeleteMatching), 0);
}

// A break while the run waits for another run's hold on the log ends the
// wait; the record is left out whole, and the stop is a stop.
TEST(BreakDuringTheWaitForTheLog, LeavesTheRecordOutAndStops) {
  for (Scenario scenario : {Scenario::kForward, Scenario::kHold}) {
    SCOPED_TRACE(scenario == Scenario::kForward ? "forward" : "hold");
    ScenarioRun clean(scenario);
    clean.go();
    ScenarioRun broken(scenario);
    broken.fake().holdBusy(true);
    // The host looks for the break once it finds the log held: the check
    // after every one the clean run made before its hold.
    const std::vector<std::string> cleanTrace = clean.fake().trace();
    const auto hold = static_cast<std::size_t>(
        std::find_if(cleanTrace.begin(), cleanTrace.end(),
                     [](const std::string& what) { return startsWith(what, "hold "); }) -
        cleanTrace.begin());
    const std::vector<std::size_t>& checks = clean.fake().eventsAtChecks();
    const auto before = std::count_if(checks.begin(), checks.end(),
                                      [hold](std::size_t events) { return events <= hold; });
    broken.fake().breakAtCheck(static_cast<int>(before) + 1);
    const int status = broken.go();
    expectAStop(status, clean, broken);
    EXPECT_EQ(broken.fake().fileBytes(broken.run.logFilePath), "");
    EXPECT_EQ(broken.fake().calls(fake::Op::kHold), 1);
  }
}

// Neither road holds the log across anything but its record's write.
TEST(LogHold, CoversOnlyTheRecordOnBothRoads) {
  for (Scenario scenario : {Scenario::kForward, Scenario::kHold, Scenario::kTrap}) {
    ScenarioRun clean(scenario);
    clean.go();
    expectTheHoldCoversOnlyItsRecord(clean.fake());
    EXPECT_EQ(clean.fake().calls(fake::Op::kHold), 1);
  }
}

}  // namespace
}  // namespace meridox::sweep
