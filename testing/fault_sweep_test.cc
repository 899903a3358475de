// Both roads, once for every platform call they make, with that call failing.

#include "testing/fault_sweep.h"

#include <gmock/gmock.h>

#include <chrono>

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
  for (const char* prefix : {"write ", "lineEnd", "changeDirectory ", "lock ", "writeAt ",
                             "append ", "release ", "close ", "unlockDirectory ", "exit "}) {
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

// While the log is locked, nothing happens that could wait for another run or
// for the operator: no hand-over, no other lock, no screen. What the record
// is one step with may happen: directory changes, deletions, the clock.
void expectNothingWaitsUnderTheLogsLock(const fake::FakePlatform& fake) {
  std::string locked;
  for (const fake::Event& event : fake.events()) {
    if (startsWith(event.what, "lock ")) locked = event.what.substr(5);
    if (event.lockedFiles == 0) continue;
    bool allowed = event.what == "writeAt " + locked || event.what == "append " + locked ||
                   event.what == "clock";
    for (const char* prefix : {"changeDirectory ", "deleteMatching ", "unlockDirectory "}) {
      allowed = allowed || startsWith(event.what, prefix);
    }
    EXPECT_TRUE(allowed) << event.what << " while " << locked << " was locked";
  }
  EXPECT_EQ(fake.files().lockedFileCount(), 0u);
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
  const std::string& screen = fake.terminal().consoleText();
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
  const std::string logBytes = fake.files().fileBytes(logFilePath);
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
    } else if (shown && contains(logBytes, message)) {
      trapLine = message + "\r\n";
    } else if (shown) {
      // Its line could not be written out: the fatal report says why.
      EXPECT_EQ(status, 255);
    } else {
      EXPECT_EQ(status, 255);
      EXPECT_EQ(fatal, standardMessage(err::kBadFileNameOrNumber));
    }
  }

  // What was written before the failure stays; nothing due after it happened.
  const std::string record = c.road == Road::kForward ? kForwardRecord : kHoldRecord;
  EXPECT_EQ(logBytes, (completed("append " + logFilePath) ? record : "") + trapLine);
  EXPECT_EQ(fake.files().hasFile(statusFilePath), !completed("deleteMatching " + statusFilePath));
  const std::string line = sendLine(faxFileName, forwardTarget);
  ASSERT_EQ(fake.interpreter().jobs().size(), completed("runBatchJob SEND.BAT") ? 1u : 0u);
  if (!fake.interpreter().jobs().empty()) {
    EXPECT_EQ(fake.interpreter().jobs()[0].content, line);
  }
  const std::string job = "/in/SEND.BAT";
  if (!completed("createForWriting SEND.BAT") || completed("deleteMatching SEND.BAT")) {
    EXPECT_FALSE(fake.files().hasFile(job));
  } else if (completed("close " + job)) {
    EXPECT_EQ(fake.files().fileBytes(job), line);
  } else if (fake.files().hasFile(job)) {
    EXPECT_TRUE(line.starts_with(fake.files().fileBytes(job))) << fake.files().fileBytes(job);
  }
  EXPECT_EQ(fake.files().fileBytes("/in/RCV0042.FAX"), "fax image");
  EXPECT_EQ(fake.files().fileBytes(holdListPath), holdList);
  EXPECT_EQ(fake.files().openFileCount(), 0u);
  expectNothingWaitsUnderTheLogsLock(fake);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultSweepTest, ::testing::ValuesIn(sweepCases()),
                         [](const auto& info) { return caseName(info.param); });

// The sweep is only as wide as the clean runs' calls. A record goes in as an
// append: only the job is written in place.
TEST(FaultSweepCoverage, TheForwardRoadCallsEveryOperationTheHoldRoadNoJobOnes) {
  for (auto [op, calls] : cleanCalls(Road::kForward)) EXPECT_GT(calls, 0) << opName(op);
  for (auto [op, calls] : cleanCalls(Road::kHold)) {
    bool jobOp = op == fake::Op::kCreateForWriting || op == fake::Op::kLockDirectory ||
                 op == fake::Op::kMarkDirectory || op == fake::Op::kRunBatchJob ||
                 op == fake::Op::kWriteAt;
    EXPECT_EQ(calls == 0, jobOp) << opName(op);
  }
}

// --- breaks ---

// The runs the break sweep stops: both roads; the trap with the log open (the
// job cannot be created, 51), whose message line is a record of its own; and
// the fatal report of settings with LF-only lines, which read as one item
// (62) and leave the home directory empty (76 inside the trap).
enum class Scenario { kForward, kHold, kTrap, kFatal };

const char* scenarioName(Scenario scenario) {
  switch (scenario) {
    case Scenario::kForward:
      return "Forward";
    case Scenario::kHold:
      return "Hold";
    case Scenario::kTrap:
      return "Trap";
    case Scenario::kFatal:
      return "Fatal";
  }
  return "Unknown";
}

struct BreakCase {
  Scenario scenario;
  friend void PrintTo(const BreakCase& c, std::ostream* out) { *out << scenarioName(c.scenario); }
};

// A run of one scenario, on a fresh installation.
struct ScenarioRun {
  explicit ScenarioRun(Scenario scenario) : scenario(scenario) {
    run.layOut(scenario == Scenario::kHold ? Road::kHold : Road::kForward);
    if (scenario == Scenario::kTrap) run.fake.fail(fake::Op::kCreateForWriting, 1, 51);
    if (scenario == Scenario::kFatal) {
      std::string lfOnly;
      for (const std::string& line : run.settings()) lfOnly += line + "\n";
      run.fake.files().addFile("/start/MERIDOX.CFG", lfOnly);
    }
  }
  int go() { return run.runWatched(); }
  const fake::FakePlatform& fake() const { return run.fake; }
  fake::FakePlatform& fake() { return run.fake; }
  // The record this run's fax gets in the log.
  std::string record() const {
    return scenario == Scenario::kHold ? RoadRun::kHoldRecord : RoadRun::kForwardRecord;
  }
  bool logged() const { return contains(fake().files().fileBytes(run.logFilePath), record()); }
  bool statusFileLeft() const { return fake().files().hasFile(run.statusFilePath); }

  Scenario scenario;
  RoadRun run;
};

// What any stop leaves: "*Break*" and nothing after it but the closing of
// the channels; every line of every file whole; the status file gone exactly
// when the log holds the fax's record, and the job with it; everything
// closed; status 0.
void expectAStop(int status, const ScenarioRun& clean, const ScenarioRun& broken) {
  EXPECT_EQ(status, 0);
  const std::vector<std::string> trace = broken.fake().trace();
  auto stop = std::find(trace.begin(), trace.end(), "discardTypeAhead");
  ASSERT_NE(stop, trace.end());
  ASSERT_NE(stop + 1, trace.end());
  EXPECT_EQ(*(stop + 1), "write *Break*");
  for (auto it = stop + 2; it != trace.end() - 1; ++it) {
    bool closing = false;
    for (const char* prefix :
         {"close ", "lock ", "writeAt ", "append ", "release ", "unlockDirectory "}) {
      closing = closing || startsWith(*it, prefix);
    }
    EXPECT_TRUE(closing) << *it;
  }
  EXPECT_EQ(trace.back(), "exit 0");
  const std::string& screen = broken.fake().terminal().consoleText();
  EXPECT_TRUE(screen.ends_with("*Break*"));
  EXPECT_FALSE(contains(screen, "EXITING WITH ERRORLEVEL"));
  EXPECT_TRUE(fatalMessage(screen).empty()) << screen;
  // The log ends with its line whole or without it; so does the job.
  const std::string log = broken.fake().files().fileBytes(broken.run.logFilePath);
  EXPECT_TRUE(log.empty() || log == clean.fake().files().fileBytes(clean.run.logFilePath)) << log;
  EXPECT_EQ(!broken.statusFileLeft(), broken.logged()) << "the status file and the record part";
  const std::string line = sendLine(broken.run.faxFileName, broken.run.forwardTarget);
  const std::string job = broken.fake().files().fileBytes("/in/SEND.BAT");
  EXPECT_TRUE(job.empty() || job == line) << job;
  if (!broken.statusFileLeft()) {
    EXPECT_FALSE(broken.fake().files().hasFile("/in/SEND.BAT"));
  }
  expectNothingWaitsUnderTheLogsLock(broken.fake());
  EXPECT_EQ(broken.fake().files().openFileCount(), 0u);
}

// The run's steps, without the job lock's release, which unwinding moves.
std::vector<std::string> steps(std::vector<std::string> trace) {
  std::erase_if(trace, [](const std::string& what) { return startsWith(what, "unlock"); });
  return trace;
}

// The trace of `broken` up to its stop.
std::vector<std::string> stepsBeforeTheStop(const ScenarioRun& broken) {
  const std::vector<std::string> trace = broken.fake().trace();
  auto stop = std::find(trace.begin(), trace.end(), "discardTypeAhead");
  EXPECT_NE(stop, trace.end());
  return steps({trace.begin(), stop});
}

std::size_t exitLineOf(const std::vector<std::string>& trace) {
  return static_cast<std::size_t>(std::find_if(trace.begin(), trace.end(),
                                               [](const std::string& what) {
                                                 return startsWith(
                                                     what, "write EXITING WITH ERRORLEVEL ");
                                               }) -
                                  trace.begin());
}

class BreakSweepTest : public ::testing::TestWithParam<BreakCase> {};

// A break at every check the run makes stops it right there: what came
// before is done, nothing after it is, and the fax is either still to be
// handled or handled and logged.
TEST_P(BreakSweepTest, ABreakAtEveryCheckStopsThereWithTheFaxWholeOrDone) {
  ScenarioRun clean(GetParam().scenario);
  clean.go();
  const std::vector<std::string> cleanTrace = clean.fake().trace();
  const std::vector<std::size_t>& checks = clean.fake().terminal().eventsAtChecks();
  ASSERT_GT(checks.size(), 30u);
  int handled = 0;
  int left = 0;
  for (std::size_t k = 1; k <= checks.size(); ++k) {
    SCOPED_TRACE("break at check " + std::to_string(k));
    ScenarioRun broken(GetParam().scenario);
    broken.fake().terminal().breakAtCheck(static_cast<int>(k));
    const int status = broken.go();
    EXPECT_EQ(stepsBeforeTheStop(broken),
              steps({cleanTrace.begin(), cleanTrace.begin() + checks[k - 1]}));
    expectAStop(status, clean, broken);
    ++(broken.statusFileLeft() ? left : handled);
  }
  // Breaks before the record leave the fax; on the roads, those after it do not.
  EXPECT_GT(left, 10);
  EXPECT_EQ(handled > 0, GetParam().scenario != Scenario::kTrap);
}

// A break due at any operation is taken at the first step boundary from
// there on; once the exit line is shown it changes nothing, not even the
// colour left in force or the status.
TEST_P(BreakSweepTest, ABreakDueAtAnyOperationIsTakenAtTheNextBoundary) {
  ScenarioRun clean(GetParam().scenario);
  const int cleanStatus = clean.go();
  const std::vector<std::string> cleanTrace = clean.fake().trace();
  const std::vector<std::size_t>& checks = clean.fake().terminal().eventsAtChecks();
  const std::size_t exitLine = exitLineOf(cleanTrace);
  ASSERT_LT(exitLine, cleanTrace.size());
  for (std::size_t i = 0; i <= exitLine; ++i) {
    SCOPED_TRACE("break due at event " + std::to_string(i) + ": " + cleanTrace[i]);
    auto boundary =
        std::find_if(checks.begin(), checks.end(), [i](std::size_t events) { return events >= i; });
    ASSERT_NE(boundary, checks.end());
    ScenarioRun broken(GetParam().scenario);
    broken.fake().terminal().breakAtEvent(i);
    const int status = broken.go();
    EXPECT_EQ(stepsBeforeTheStop(broken),
              steps({cleanTrace.begin(), cleanTrace.begin() + *boundary}));
    expectAStop(status, clean, broken);
  }
  for (std::size_t i = exitLine + 1; i <= cleanTrace.size(); ++i) {
    SCOPED_TRACE("break due at event " + std::to_string(i) + " after the exit line");
    ScenarioRun broken(GetParam().scenario);
    broken.fake().terminal().breakAtEvent(i);
    EXPECT_EQ(broken.go(), cleanStatus);
    EXPECT_EQ(broken.fake().trace(), cleanTrace);
    EXPECT_EQ(broken.fake().terminal().consoleText(), clean.fake().terminal().consoleText());
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BreakSweepTest,
                         ::testing::Values(BreakCase{Scenario::kForward},
                                           BreakCase{Scenario::kHold}, BreakCase{Scenario::kTrap}),
                         [](const auto& info) { return scenarioName(info.param.scenario); });

// Where a road's record and the deletions that go with it lie in its trace:
// from the return to the home directory to the status file's deletion (hold)
// or the log's close (forward).
struct RecordUnit {
  std::size_t first;
  std::size_t last;
};

RecordUnit recordUnitOf(const ScenarioRun& clean) {
  const std::vector<std::string> trace = clean.fake().trace();
  const std::string home = "changeDirectory /home";
  const std::string end = clean.scenario == Scenario::kHold
                              ? "deleteMatching " + clean.run.statusFilePath
                              : "close " + clean.run.logFilePath;
  RecordUnit unit{indexOf(trace, home), kNever};
  for (std::size_t i = unit.first; i < trace.size(); ++i) {
    if (trace[i] == end) unit.last = i;
  }
  return unit;
}

class RecordUnitTest : public ::testing::TestWithParam<BreakCase> {};

// A break due anywhere inside the record and its deletions comes after the
// last of them: the fax is handled and logged, then the run stops. One due
// at its start leaves all of it undone.
TEST_P(RecordUnitTest, IsOneStepForABreak) {
  ScenarioRun clean(GetParam().scenario);
  clean.go();
  const std::vector<std::string> cleanTrace = clean.fake().trace();
  const RecordUnit unit = recordUnitOf(clean);
  ASSERT_NE(unit.first, kNever);
  ASSERT_NE(unit.last, kNever);
  ASSERT_GT(unit.last, unit.first + 3);
  for (std::size_t events : clean.fake().terminal().eventsAtChecks()) {
    EXPECT_FALSE(events > unit.first && events <= unit.last) << "a check inside, at " << events;
  }
  for (std::size_t i = unit.first; i <= unit.last; ++i) {
    SCOPED_TRACE("break due at event " + std::to_string(i) + ": " + cleanTrace[i]);
    ScenarioRun broken(GetParam().scenario);
    broken.fake().terminal().breakAtEvent(i);
    const int status = broken.go();
    expectAStop(status, clean, broken);
    const bool whole = i > unit.first;
    EXPECT_EQ(broken.logged(), whole);
    EXPECT_EQ(broken.statusFileLeft(), !whole);
    const std::vector<std::string> before = stepsBeforeTheStop(broken);
    ASSERT_GE(before.size(), unit.first);
    EXPECT_EQ(
        steps({cleanTrace.begin(), cleanTrace.begin() + (whole ? unit.last + 1 : unit.first)}),
        before);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, RecordUnitTest,
                         ::testing::Values(BreakCase{Scenario::kForward},
                                           BreakCase{Scenario::kHold}),
                         [](const auto& info) { return scenarioName(info.param.scenario); });

// A break while the job runs stops the run at the next step: the fax stays
// to be sent again, and nothing says it was forwarded.
TEST(BreakDuringTheJob, StopsAfterTheJobWithTheStatusFileAndTheJobKept) {
  ScenarioRun broken(Scenario::kForward);
  broken.fake().interpreter().breakDuringJob();
  ScenarioRun clean(Scenario::kForward);
  clean.go();
  const int status = broken.go();
  expectAStop(status, clean, broken);
  const std::vector<std::string> trace = steps(broken.fake().trace());
  auto job = std::find(trace.begin(), trace.end(), "runBatchJob SEND.BAT");
  ASSERT_NE(job, trace.end());
  EXPECT_EQ(*(job + 1), "discardTypeAhead");  // not even the screen's clearing
  EXPECT_EQ(broken.fake().interpreter().jobs().size(), 1u);
  EXPECT_TRUE(broken.fake().files().hasFile(broken.run.statusFilePath));
  EXPECT_EQ(broken.fake().files().fileBytes("/in/SEND.BAT"),
            sendLine(broken.run.faxFileName, broken.run.forwardTarget));
  EXPECT_EQ(broken.fake().files().fileBytes(broken.run.logFilePath), "");
  EXPECT_EQ(broken.fake().calls(fake::Op::kDeleteMatching), 0);
}

// Another program keeps the log. The record's wait is no place for a break:
// it ends as a host gives up (70), before anything is deleted, and the trap
// then stops for a break that came meanwhile. The trap's own line's wait is
// cut short by a break.
struct LogKeptCase {
  Scenario scenario;
  bool breakMeanwhile;
  int status;
  const char* lastLine;  ///< the screen's, "*Break*" without its line end
  friend void PrintTo(const LogKeptCase& c, std::ostream* out) {
    *out << scenarioName(c.scenario) << (c.breakMeanwhile ? " with a break" : "");
  }
};

class LogKeptByAnotherTest : public ::testing::TestWithParam<LogKeptCase> {};

TEST_P(LogKeptByAnotherTest, LeavesTheFaxAndNothingLogged) {
  const LogKeptCase& c = GetParam();
  ScenarioRun broken(c.scenario);
  broken.fake().files().lockBusy(true);
  if (c.breakMeanwhile) {
    // The break comes while the run waits for the log.
    ScenarioRun clean(c.scenario);
    clean.go();
    const std::vector<std::string> cleanTrace = clean.fake().trace();
    const std::size_t lock = static_cast<std::size_t>(
        std::find_if(cleanTrace.begin(), cleanTrace.end(),
                     [](const std::string& what) { return startsWith(what, "lock "); }) -
        cleanTrace.begin());
    broken.fake().terminal().breakAtEvent(lock + 1);
  }
  EXPECT_EQ(broken.go(), c.status);
  const std::string& screen = broken.fake().terminal().consoleText();
  EXPECT_TRUE(screen.ends_with(c.lastLine)) << screen;
  EXPECT_EQ(broken.fake().files().fileBytes(broken.run.logFilePath), "");
  EXPECT_TRUE(broken.statusFileLeft());
  EXPECT_EQ(broken.fake().calls(fake::Op::kLock), 1);
  if (c.scenario == Scenario::kForward) {
    EXPECT_EQ(broken.fake().files().fileBytes("/in/SEND.BAT"),
              sendLine(broken.run.faxFileName, broken.run.forwardTarget));
    EXPECT_EQ(broken.fake().calls(fake::Op::kDeleteMatching), 0);
  }
  EXPECT_EQ(broken.fake().files().openFileCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LogKeptByAnotherTest,
    ::testing::Values(LogKeptCase{Scenario::kForward, false, 1, "EXITING WITH ERRORLEVEL 1\n"},
                      LogKeptCase{Scenario::kHold, false, 1, "EXITING WITH ERRORLEVEL 1\n"},
                      LogKeptCase{Scenario::kForward, true, 0, "*Break*"},
                      LogKeptCase{Scenario::kHold, true, 0, "*Break*"},
                      LogKeptCase{Scenario::kTrap, true, 0, "*Break*"}),
    [](const auto& info) {
      return std::string(scenarioName(info.param.scenario)) +
             (info.param.breakMeanwhile ? "WithABreak" : "");
    });

// On no road does anything wait for another run under the log's lock.
TEST(LogLock, NothingWaitsUnderItOnAnyRoad) {
  for (Scenario scenario : {Scenario::kForward, Scenario::kHold, Scenario::kTrap}) {
    SCOPED_TRACE(scenarioName(scenario));
    ScenarioRun clean(scenario);
    clean.go();
    expectNothingWaitsUnderTheLogsLock(clean.fake());
    EXPECT_EQ(clean.fake().calls(fake::Op::kLock), 1);
  }
}

// --- requests from outside to end the process (SIGTERM, SIGHUP) ---

// The double carries the numbers only; these are the POSIX hosts'.
constexpr int kTerm = 15;
constexpr int kHangup = 1;

// The call before which the clean run of `road` begins to hold the end: the
// job's on the forward road, the record's first on the hold road.
int firstHeldCall(Road road) {
  RoadRun clean;
  clean.layOut(road);
  clean.runWatched();
  const std::string begins =
      road == Road::kForward ? "runBatchJob SEND.BAT" : "changeDirectory /home";
  for (const fake::Event& event : clean.fake.events()) {
    if (event.what == begins) return event.calls + 1;
  }
  ADD_FAILURE() << "never happened: " << begins;
  return 0;
}

class EndRequestSweepTest : public ::testing::TestWithParam<Road> {};

// A request at every call of a run ends it by its signal. Before the job (or
// the hold road's record) it ends the run at once with nothing done; from
// the job on it waits for the record, so that a fax sent is logged: the
// status file is gone exactly when the log holds the record.
TEST_P(EndRequestSweepTest, EndsByTheSignalWithTheStatusFileGoneExactlyWhenLogged) {
  const Road road = GetParam();
  RoadRun clean;
  clean.layOut(road);
  clean.runWatched();
  const int calls = clean.fake.allCalls();
  const int held = firstHeldCall(road);
  ASSERT_GT(held, 5);
  ASSERT_LT(held, calls);
  const std::string record =
      road == Road::kForward ? RoadRun::kForwardRecord : RoadRun::kHoldRecord;
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE("a request before call " + std::to_string(k));
    RoadRun ended;
    ended.layOut(road);
    ended.fake.endRequestAtCall(k, kTerm);
    EXPECT_EQ(ended.runWatched(), 128 + kTerm);
    const std::vector<std::string> trace = ended.fake.trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "ended by signal " + std::to_string(kTerm)),
              1);
    EXPECT_FALSE(std::any_of(trace.begin(), trace.end(),
                             [](const std::string& what) { return startsWith(what, "exit "); }));
    const bool logged = ended.fake.files().fileBytes(ended.logFilePath) == record;
    EXPECT_EQ(logged, k >= held);
    EXPECT_EQ(!ended.fake.files().hasFile(ended.statusFilePath), logged);
    if (road == Road::kForward) {
      EXPECT_EQ(ended.fake.interpreter().jobs().size(), k >= held ? 1u : 0u);
      if (logged) {
        EXPECT_FALSE(ended.fake.files().hasFile("/in/SEND.BAT"));
      }
    }
    EXPECT_EQ(ended.fake.files().lockedFileCount(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, EndRequestSweepTest, ::testing::Values(Road::kForward, Road::kHold),
                         [](const auto& info) {
                           return info.param == Road::kForward ? "Forward" : "Hold";
                         });

// A request while the job runs waits for the record; a break then too stops
// the run before it, and the request still ends the run by its signal.
struct JobRequestCase {
  const char* name;
  bool breakToo;
  friend void PrintTo(const JobRequestCase& c, std::ostream* out) { *out << c.name; }
};

class EndRequestDuringTheJobTest : public ::testing::TestWithParam<JobRequestCase> {};

TEST_P(EndRequestDuringTheJobTest, EndsByItsSignalOnceTheRecordIsDoneOrForgone) {
  ScenarioRun run(Scenario::kForward);
  run.fake().interpreter().endRequestDuringJob(kHangup);
  if (GetParam().breakToo) run.fake().interpreter().breakDuringJob();
  EXPECT_EQ(run.go(), 128 + kHangup);
  const std::vector<std::string> trace = run.fake().trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "ended by signal " + std::to_string(kHangup)),
            trace.end());
  EXPECT_EQ(run.logged(), !GetParam().breakToo);
  EXPECT_EQ(run.statusFileLeft(), GetParam().breakToo);
  EXPECT_EQ(run.fake().interpreter().jobs().size(), 1u);
  EXPECT_EQ(run.fake().files().openFileCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Runs, EndRequestDuringTheJobTest,
                         ::testing::Values(JobRequestCase{"Alone", false},
                                           JobRequestCase{"WithABreak", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The fatal report's closes are no place for a break: a break due at any
// operation of the trap's failing road ends the run at once, stopped before
// the report or with the report's 255.
TEST(BreakInTheFatalReport, EveryRunEndsAndSaysHowAtOnce) {
  ScenarioRun clean(Scenario::kFatal);
  ASSERT_EQ(clean.go(), 255);
  const std::vector<std::string> cleanTrace = clean.fake().trace();
  const std::vector<std::size_t>& checks = clean.fake().terminal().eventsAtChecks();
  ASSERT_FALSE(fatalMessage(clean.fake().terminal().consoleText()).empty());
  for (std::size_t i = 0; i <= cleanTrace.size(); ++i) {
    SCOPED_TRACE("break due at event " + std::to_string(i));
    ScenarioRun broken(Scenario::kFatal);
    broken.fake().terminal().breakAtEvent(i);
    const auto started = std::chrono::steady_clock::now();
    const int status = broken.go();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    const bool checkedAfter =
        std::any_of(checks.begin(), checks.end(), [i](std::size_t events) { return events >= i; });
    const std::string& screen = broken.fake().terminal().consoleText();
    if (checkedAfter) {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(screen.ends_with("*Break*")) << screen;
      EXPECT_TRUE(fatalMessage(screen).empty()) << screen;
    } else {
      EXPECT_EQ(status, 255);
      EXPECT_EQ(screen, clean.fake().terminal().consoleText());
    }
    EXPECT_EQ(broken.fake().trace().back(), "exit " + std::to_string(status));
    EXPECT_EQ(broken.fake().files().openFileCount(), 0u);
  }
}

}  // namespace
}  // namespace meridox::sweep
