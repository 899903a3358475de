// Whatever a run does, the activity log only grows: the bytes it held stay in
// place, except those from the first Ctrl-Z among its last 128 bytes on.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "platform/run_error.h"
#include "testing/fault_sweep.h"

namespace meridox::sweep {
namespace {

using namespace std::string_literals;

struct LogCase {
  const char* name;
  std::string bytes;
  std::size_t keep;  ///< the bytes no run may change: all up to the end marker
};

void PrintTo(const LogCase& log, std::ostream* out) { *out << log.name; }

// Lines of an older log, `size` bytes in all.
std::string oldLines(std::size_t size) {
  std::string lines;
  for (int n = 0; lines.size() < size; ++n) lines += "older record " + std::to_string(n) + "\r\n";
  lines.resize(size);
  return lines;
}

// `before` bytes, then a Ctrl-Z, then `after` bytes: the Ctrl-Z stands
// `after + 1` bytes before the end.
LogCase ctrlZAt(const char* name, std::size_t before, std::size_t after, std::size_t keep) {
  return {name, oldLines(before) + "\x1a" + std::string(after, 'x'), keep};
}

std::vector<LogCase> logCases() {
  std::string several = oldLines(300);
  for (std::size_t back : {200, 90, 50, 1}) several[several.size() - back] = '\x1a';
  return {
      {"Empty", "", 0},
      {"NoEndMarker", oldLines(400), 400},
      ctrlZAt("EndsInCtrlZ", 400, 0, 400),
      ctrlZAt("CtrlZ100BeforeTheEnd", 400, 99, 400),
      ctrlZAt("CtrlZ128BeforeTheEnd", 400, 127, 400),
      ctrlZAt("CtrlZ129BeforeTheEnd", 400, 128, 529),
      ctrlZAt("CtrlZ200BeforeTheEnd", 400, 199, 600),
      {"SeveralCtrlZ", several, 210},
      {"ShortWithCtrlZ",
       "abc\x1a"
       "def",
       3},
  };
}

// The lines a run may add.
std::vector<std::string> additions() {
  std::vector<std::string> lines = {RoadRun::kForwardRecord, RoadRun::kHoldRecord};
  for (int number : {err::kOutOfMemory, err::kInternalError, err::kDiskFull}) {
    lines.push_back(std::string(trapMessage(number)) + "\r\n");
  }
  return lines;
}

// What is wrong with `after` as the log that began as `before`; empty if nothing.
std::string violation(const LogCase& log, const std::string& after) {
  if (after.compare(0, log.keep, log.bytes, 0, log.keep) != 0 || after.size() < log.keep) {
    return "a byte before the end marker changed";
  }
  std::size_t written = log.keep;
  for (bool more = true; more;) {
    more = false;
    for (const std::string& line : additions()) {
      if (after.compare(written, line.size(), line) == 0) {
        written += line.size();
        more = true;
      }
    }
  }
  if (after.size() != std::max(log.bytes.size(), written)) return "the log was cut or padded";
  if (after.compare(written, std::string::npos, log.bytes, std::min(written, log.bytes.size())) !=
      0) {
    return "something other than whole records was written";
  }
  return {};
}

class LogKeptTest : public ::testing::TestWithParam<LogCase> {
 protected:
  // Runs one road with `failure`, if any; returns what became of the log.
  std::string runWithLog(Road road, const std::optional<SweepCase>& failure) {
    RoadRun run;
    run.layOut(road, GetParam().bytes);
    if (failure) run.fake.fail(failure->op, failure->nth, failure->number, failure->repeating);
    run.runWatched();
    return run.fake.files().fileBytes(run.logFilePath);
  }
};

TEST_P(LogKeptTest, CleanRunsAddTheirRecordAtTheEndMarker) {
  const LogCase& log = GetParam();
  for (Road road : {Road::kForward, Road::kHold}) {
    std::string after = runWithLog(road, std::nullopt);
    EXPECT_EQ(violation(log, after), "");
    const std::string record =
        road == Road::kForward ? RoadRun::kForwardRecord : RoadRun::kHoldRecord;
    EXPECT_EQ(after.compare(log.keep, record.size(), record), 0) << after;
  }
}

TEST_P(LogKeptTest, NoFailureOfTheSweepCutsOrOverwritesIt) {
  const LogCase& log = GetParam();
  for (const SweepCase& failure : sweepCases()) {
    EXPECT_EQ(violation(log, runWithLog(failure.road, failure)), "") << caseName(failure);
  }
}

INSTANTIATE_TEST_SUITE_P(Logs, LogKeptTest, ::testing::ValuesIn(logCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meridox::sweep
