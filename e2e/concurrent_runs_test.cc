// Several runs started at the same moment, each with its own settings and
// status file, share one inbound directory, one hold list and one log: every
// fax must be handed over once, and every record must reach the log whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/scratch_installation.h"
#include "e2e/text_shape.h"
#include "testing/made_up_installation.h"
#include "testing/posix_child_process.h"

#ifndef MERIDOX_BINARY
#error "MERIDOX_BINARY must name the program under test"
#endif

namespace meridox::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildGroup;
using test::ChildResult;
using test::Launch;

// The held runs pause 5 s side by side.
constexpr auto kTimeout = 30s;

std::string faxName(int run) {
  char name[32];
  std::snprintf(name, sizeof name, "RCV%04d.FAX", run);
  return name;
}

std::string senderOf(int run) {
  char id[32];
  std::snprintf(id, sizeof id, "555 000 %04d", run);
  return id;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Each log record without its time stamp, or the text that is no whole record.
std::vector<std::string> recordsIn(const std::string& log) {
  static constexpr std::string_view kStamped =
      "Fax file RCV####.FAX received at ##:##:## on ##-##-#### from 555 000 #### was ";
  constexpr std::size_t kFile = 9, kFileLength = 11, kFrom = 56;
  std::vector<std::string> records;
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find("\r\n", start);
    const std::string line = log.substr(start, end - start);
    const std::string_view outcome =
        std::string_view(line).substr(std::min(line.size(), kStamped.size()));
    if (end != std::string::npos &&
        digitsIfShaped(std::string_view(line).substr(0, kStamped.size()), kStamped) &&
        (outcome == "forwarded " || outcome == "not forwarded")) {
      records.push_back(line.substr(kFile, kFileLength) + " " + line.substr(kFrom));
    } else {
      records.push_back("not a whole record: " + line);
    }
    start = end == std::string::npos ? log.size() : end + 2;
  }
  return records;
}

// One installation that every run shares, and for each run a start directory
// with its own settings and status file, and a fax from its own sender.
class ConcurrentRuns : public ::testing::TestWithParam<int> {
 protected:
  // About a third of the senders are on the hold list; the first two are
  // not, so that two runs alone already relay side by side.
  virtual bool isHeld(int run) const { return run % 3 == 2; }

  void SetUp() override {
    installation.writeConfig = false;
    installation.writeStatusFile = false;
    installation.holdList.clear();
    for (int run = 0; run < GetParam(); ++run) {
      if (isHeld(run)) installation.holdList += senderOf(run) + "\r\n";
    }
    installation.holdList += "EOF\r\n";
    installation.lay();
    for (int run = 0; run < GetParam(); ++run) layRun(run);
  }

  fs::path startOf(int run) const { return installation.root / ("run" + std::to_string(run)); }

  void layRun(int run) {
    fs::create_directory(startOf(run));
    std::vector<std::string> settings = installation.settings();
    settings[2] = (startOf(run) / "STATUS.RCV").string();  // the status file's setting
    std::string config;
    for (const std::string& line : settings) config += line + "\r\n";
    ScratchInstallation::write(startOf(run) / "MERIDOX.CFG", config);
    ScratchInstallation::write(startOf(run) / "STATUS.RCV",
                               test::statusFile(faxName(run), senderOf(run)));
    ScratchInstallation::write(installation.inbound / faxName(run), test::kFaxImage);
  }

  ScratchInstallation installation;
};

TEST_P(ConcurrentRuns, HandOverEachFaxOnceAndLogEveryRecordWhole) {
  const int runs = GetParam();
  ChildGroup group;
  for (int run = 0; run < runs; ++run) {
    group.start(Launch{{MERIDOX_BINARY}, installation.environment(), startOf(run).string()});
  }
  group.release();
  const std::vector<ChildResult> results = group.waitForAll(kTimeout);

  std::vector<std::string> calls;
  std::vector<std::string> records;
  std::set<std::string> inbound = {"RCV0042.FAX"};
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run) + ", its screen:\n" + results[run].output);
    ASSERT_TRUE(results[run].ending) << "still running after " << kTimeout.count() << " s";
    EXPECT_EQ(results[run].ending->exitStatus, isHeld(run) ? 2 : 3);
    EXPECT_FALSE(ScratchInstallation::exists(startOf(run) / "STATUS.RCV"));
    if (!isHeld(run)) {
      calls.push_back("BGFAX [/SEND] [" + faxName(run) + "] [5550123] in " +
                      installation.inbound.string());
    }
    records.push_back(faxName(run) + " from " + senderOf(run) +
                      (isHeld(run) ? " was not forwarded" : " was forwarded "));
    inbound.insert(faxName(run));
  }
  // Each forwarded fax exactly once, under its own name; no other call.
  EXPECT_EQ(sorted(installation.recordedCalls()), sorted(calls));

  // The earlier record stays first, then one whole record per run.
  const std::string log = ScratchInstallation::read(installation.logFile);
  const std::string& earlier = installation.logBefore;
  ASSERT_EQ(log.substr(0, earlier.size()), earlier) << "an earlier record was overwritten";
  EXPECT_EQ(sorted(recordsIn(log.substr(earlier.size()))), sorted(records)) << log;

  // No job is left behind, and every fax stays; the hand-overs leave the
  // file of their lock.
  if (!calls.empty()) inbound.insert(installation.handOverLock.filename().string());
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(installation.inbound)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, inbound);
}

INSTANTIATE_TEST_SUITE_P(Runs, ConcurrentRuns, ::testing::Values(2, 10),
                         [](const auto& info) { return std::to_string(info.param) + "Runs"; });

// Runs 0 and 1 forward, run 2 is held.
class RunsBesideAHungJob : public ConcurrentRuns {};

// One run's job hangs, a second run waits for the inbound directory with the
// log open: a held fax meanwhile logs, deletes its status file and ends.
TEST_P(RunsBesideAHungJob, AHeldFaxDoesNotWaitForAnotherRunsJob) {
  const fs::path go = installation.root / "go";
  ScratchInstallation::write(installation.bin / "BGFAX",
                             "#!/bin/sh\necho BGFAX >> '" + installation.calls.string() +
                                 "'\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.05; done\n");
  ChildGroup forwards;
  for (int run : {0, 1}) {
    forwards.start(Launch{{MERIDOX_BINARY}, installation.environment(), startOf(run).string()});
  }
  forwards.release();
  const auto started = std::chrono::steady_clock::now();
  while (installation.recordedCalls().empty() && std::chrono::steady_clock::now() - started < 10s) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(installation.recordedCalls().size(), 1u) << "no job started";
  std::this_thread::sleep_for(300ms);  // the other forward run into its wait

  ChildGroup held;
  held.start(Launch{{MERIDOX_BINARY}, installation.environment(), startOf(2).string()});
  held.release();
  const std::vector<ChildResult> heldResult = held.waitForAll(15s);
  ASSERT_TRUE(heldResult[0].ending) << "the held fax waited: " << heldResult[0].output;
  EXPECT_EQ(heldResult[0].ending->exitStatus, 2);
  EXPECT_FALSE(ScratchInstallation::exists(startOf(2) / "STATUS.RCV"));
  EXPECT_EQ(installation.recordedCalls().size(), 1u) << "the job did not hang";
  const std::string earlier = installation.logBefore;
  EXPECT_EQ(recordsIn(ScratchInstallation::read(installation.logFile).substr(earlier.size())),
            (std::vector<std::string>{faxName(2) + " from " + senderOf(2) + " was not forwarded"}));

  ScratchInstallation::write(go, "");
  const std::vector<ChildResult> results = forwards.waitForAll(kTimeout);
  for (int run : {0, 1}) {
    SCOPED_TRACE("run " + std::to_string(run) + ", its screen:\n" + results[run].output);
    ASSERT_TRUE(results[run].ending);
    EXPECT_EQ(results[run].ending->exitStatus, 3);
  }
  EXPECT_EQ(
      recordsIn(ScratchInstallation::read(installation.logFile).substr(earlier.size())).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Runs, RunsBesideAHungJob, ::testing::Values(3),
                         [](const auto&) { return std::string("HeldBesideTwoForwards"); });

// Forwarding runs beside a receive script that appends to the log without
// the lock, as `echo ... >> MERIDOX.LOG` does: no line of it and no record
// is lost or torn.
class RunsBesideAWriterWithoutTheLock : public ConcurrentRuns {
 protected:
  bool isHeld(int) const override { return false; }
};

TEST_P(RunsBesideAWriterWithoutTheLock, LoseNoLineOfEither) {
  constexpr int kLeastLines = 3000;
  constexpr std::string_view kWriterLine = "receive script line ";
  std::atomic<bool> runsDone{false};
  int written = 0;
  std::thread writer([&] {
    while (!runsDone || written < kLeastLines) {
      const int fd = ::open(installation.logFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0) return;
      const std::string line = std::string(kWriterLine) + std::to_string(written) + "\r\n";
      const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      ::close(fd);
      if (!whole) return;
      ++written;
      std::this_thread::sleep_for(20us);
    }
  });
  const int runs = GetParam();
  ChildGroup group;
  for (int run = 0; run < runs; ++run) {
    group.start(Launch{{MERIDOX_BINARY}, installation.environment(), startOf(run).string()});
  }
  group.release();
  const std::vector<ChildResult> results = group.waitForAll(kTimeout);
  runsDone = true;
  writer.join();

  std::vector<std::string> expected;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run) + ", its screen:\n" + results[run].output);
    ASSERT_TRUE(results[run].ending);
    EXPECT_EQ(results[run].ending->exitStatus, 3);
    expected.push_back(faxName(run) + " from " + senderOf(run) + " was forwarded ");
  }
  ASSERT_GE(written, kLeastLines) << "the writer stopped early";
  const std::string log = ScratchInstallation::read(installation.logFile);
  const std::string& earlier = installation.logBefore;
  ASSERT_EQ(log.substr(0, earlier.size()), earlier);
  // The writer's lines in its own order, the rest whole records.
  int next = 0;
  std::string others;
  for (std::size_t start = earlier.size(); start < log.size();) {
    const std::size_t end = log.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "torn tail: " << log.substr(start);
    const std::string line = log.substr(start, end + 2 - start);
    if (line.starts_with(kWriterLine)) {
      EXPECT_EQ(line, std::string(kWriterLine) + std::to_string(next) + "\r\n");
      ++next;
    } else {
      others += line;
    }
    start = end + 2;
  }
  EXPECT_EQ(next, written) << "lines of the writer were lost";
  EXPECT_EQ(sorted(recordsIn(others)), sorted(expected));
}

INSTANTIATE_TEST_SUITE_P(Runs, RunsBesideAWriterWithoutTheLock, ::testing::Values(60),
                         [](const auto& info) { return std::to_string(info.param) + "Forwards"; });

}  // namespace
}  // namespace meridox::e2e
