// Both roads, once for every platform call they make, with that call failing.

#include "run/fault_sweep.h"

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
  for (const char* prefix : {"write ", "lineEnd", "changeDirectory ", "writeAt ", "close ",
                             "unlockDirectory ", "exit "}) {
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

}  // namespace
}  // namespace meridox::sweep
