#pragma once

// The fault sweep's cases and the run that watches where the first failure
// struck, shared by the suites that check what every failure leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/run_error.h"
#include "run/run_once.h"
#include "testing/fake_platform.h"
#include "testing/installation_fixture.h"

namespace meridox::sweep {

enum class Road { kForward, kHold };

inline void PrintTo(Road road, std::ostream* out) {
  *out << (road == Road::kForward ? "Forward" : "Hold");
}

inline constexpr fake::Op kAllOps[] = {
    fake::Op::kCheckName,
    fake::Op::kOpenForReading,
    fake::Op::kRead,
    fake::Op::kOpenForAppend,
    fake::Op::kLock,
    fake::Op::kCreateForWriting,
    fake::Op::kWriteAt,
    fake::Op::kAppend,
    fake::Op::kClose,
    fake::Op::kDeleteMatching,
    fake::Op::kChangeDirectory,
    fake::Op::kLockDirectory,
    fake::Op::kMarkDirectory,
    fake::Op::kRunBatchJob,
};

inline const char* opName(fake::Op op) {
  switch (op) {
    case fake::Op::kCheckName:
      return "CheckName";
    case fake::Op::kOpenForReading:
      return "OpenForReading";
    case fake::Op::kRead:
      return "Read";
    case fake::Op::kOpenForAppend:
      return "OpenForAppend";
    case fake::Op::kLock:
      return "Lock";
    case fake::Op::kCreateForWriting:
      return "CreateForWriting";
    case fake::Op::kWriteAt:
      return "WriteAt";
    case fake::Op::kAppend:
      return "Append";
    case fake::Op::kClose:
      return "Close";
    case fake::Op::kDeleteMatching:
      return "DeleteMatching";
    case fake::Op::kChangeDirectory:
      return "ChangeDirectory";
    case fake::Op::kLockDirectory:
      return "LockDirectory";
    case fake::Op::kMarkDirectory:
      return "MarkDirectory";
    case fake::Op::kRunBatchJob:
      return "RunBatchJob";
  }
  return "Unknown";
}

/// How the double names the event of a call of `op`; empty for reads, which
/// it does not record.
inline std::string eventPrefix(fake::Op op) {
  switch (op) {
    case fake::Op::kCheckName:
      return "checkName ";
    case fake::Op::kOpenForReading:
      return "openForReading ";
    case fake::Op::kRead:
      return "";
    case fake::Op::kOpenForAppend:
      return "openForAppend ";
    case fake::Op::kLock:
      return "lock ";
    case fake::Op::kCreateForWriting:
      return "createForWriting ";
    case fake::Op::kWriteAt:
      return "writeAt ";
    case fake::Op::kAppend:
      return "append ";
    case fake::Op::kClose:
      return "close ";
    case fake::Op::kDeleteMatching:
      return "deleteMatching ";
    case fake::Op::kChangeDirectory:
      return "changeDirectory ";
    case fake::Op::kLockDirectory:
      return "lockCurrentDirectory";
    case fake::Op::kMarkDirectory:
      return "markCurrentDirectory";
    case fake::Op::kRunBatchJob:
      return "runBatchJob ";
  }
  return "";
}

/// The error numbers each kind of call fails with in the sweep: what the
/// host's layer raises for it, plus 7 and 51, which the trap writes to the
/// log, so that some failures meet the log open and some meet it closed.
inline std::vector<int> numbersFor(fake::Op op) {
  std::vector<int> numbers;
  switch (op) {
    case fake::Op::kCheckName:
      numbers = {err::kBadFileNameOrNumber, err::kBadFileName, err::kDeviceUnavailable};
      break;
    case fake::Op::kOpenForReading:
    case fake::Op::kOpenForAppend:
    case fake::Op::kCreateForWriting:
      numbers = {err::kFileNotFound, err::kPathNotFound, err::kPathFileAccessError,
                 err::kPermissionDenied, err::kTooManyFiles};
      break;
    case fake::Op::kLock:
      numbers = {err::kPermissionDenied, err::kDeviceIoError};
      break;
    case fake::Op::kRead:
      numbers = {err::kInputPastEndOfFile, err::kDeviceIoError};
      break;
    case fake::Op::kWriteAt:
    case fake::Op::kAppend:
    case fake::Op::kClose:
      numbers = {err::kDiskFull, err::kDeviceIoError};
      break;
    case fake::Op::kDeleteMatching:
      numbers = {err::kPathFileAccessError, err::kFileNotFound, err::kFileAlreadyOpen};
      break;
    case fake::Op::kChangeDirectory:
      numbers = {err::kPathNotFound, err::kPathFileAccessError};
      break;
    case fake::Op::kLockDirectory:
      numbers = {err::kPathFileAccessError, err::kPermissionDenied};
      break;
    case fake::Op::kMarkDirectory:
      numbers = {err::kTooManyFiles, err::kPathNotFound};
      break;
    case fake::Op::kRunBatchJob:
      numbers = {err::kOutOfMemory, err::kIllegalFunctionCall};
      break;
  }
  for (int logged : {err::kOutOfMemory, err::kInternalError}) {
    if (std::find(numbers.begin(), numbers.end(), logged) == numbers.end()) {
      numbers.push_back(logged);
    }
  }
  return numbers;
}

/// One failure of the sweep: the `nth` call of `op` fails with `number`, and
/// with `repeating` every later call of `op` (the trap's own) too.
struct SweepCase {
  Road road;
  fake::Op op;
  int nth;
  int number;
  bool repeating;
};

inline std::string caseName(const SweepCase& c) {
  return std::string(c.road == Road::kForward ? "Forward_" : "Hold_") + opName(c.op) +
         std::to_string(c.nth) + "_Err" + std::to_string(c.number) +
         (c.repeating ? "_Repeating" : "");
}

inline void PrintTo(const SweepCase& c, std::ostream* out) { *out << caseName(c); }

/// The fixture's installation laid out for one road, run with its file system
/// and interpreter watched: the watch notes how many events the double had
/// recorded when the first failure came out of it.
class RoadRun : public InstallationTest {
 public:
  void TestBody() override {}  // lets the sweep's cases be counted outside any test

  void layOut(Road road, std::string initialLog = "") {
    if (road == Road::kHold) holdList = "5551234\r\n555 010 0199\r\nEOF\r\n";
    log = std::move(initialLog);
    install();
  }

  /// Runs the program once through the watch; returns its exit status.
  int runWatched() {
    Platform& inner = fake.platform();
    Watch watch(*this);
    Platform watched{watch, inner.clock, watch, inner.terminal, inner.process};
    try {
      runOnce(watched);
    } catch (const Exited& exited) {
      return exited.status;
    }
  }

  /// Events recorded when the first failure surfaced; -1 when none did.
  long failedAfterEvents() const { return failedAfterEvents_; }

  using InstallationTest::fake;
  using InstallationTest::faxFileName;
  using InstallationTest::forwardTarget;
  using InstallationTest::holdList;
  using InstallationTest::holdListPath;
  using InstallationTest::kForwardRecord;
  using InstallationTest::kHoldRecord;
  using InstallationTest::logFilePath;
  using InstallationTest::statusFilePath;

 private:
  class WatchedInput : public InputFile {
   public:
    WatchedInput(RoadRun& owner, std::unique_ptr<InputFile> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    std::size_t read(char* buffer, std::size_t size) override {
      return owner_.watched([&] { return inner_->read(buffer, size); });
    }

   private:
    RoadRun& owner_;
    std::unique_ptr<InputFile> inner_;
  };

  class WatchedOutput : public OutputFile {
   public:
    WatchedOutput(RoadRun& owner, std::unique_ptr<OutputFile> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    std::uint64_t size() override { return inner_->size(); }
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
      return inner_->readAt(offset, buffer, size);
    }
    void writeAt(std::uint64_t offset, std::string_view bytes) override {
      owner_.watched([&] { inner_->writeAt(offset, bytes); });
    }
    void checkOverwrite() override {
      owner_.watched([&] { inner_->checkOverwrite(); });
    }
    void append(std::string_view bytes) override {
      owner_.watched([&] { inner_->append(bytes); });
    }
    void close() override {
      owner_.watched([&] { inner_->close(); });
    }

   private:
    RoadRun& owner_;
    std::unique_ptr<OutputFile> inner_;
  };

  class WatchedAppend : public AppendFile {
   public:
    WatchedAppend(RoadRun& owner, std::unique_ptr<AppendFile> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    std::unique_ptr<OutputFile> lock(BreakDuringWait onBreak) override {
      auto locked = owner_.watched([&] { return inner_->lock(onBreak); });
      return std::make_unique<WatchedOutput>(owner_, std::move(locked));
    }
    void close() override {
      owner_.watched([&] { inner_->close(); });
    }

   private:
    RoadRun& owner_;
    std::unique_ptr<AppendFile> inner_;
  };

  class Watch : public FileSystem, public CommandInterpreter {
   public:
    explicit Watch(RoadRun& owner) : owner_(owner), files_(owner.fake.platform().files) {}
    void checkName(const std::string& path) override {
      owner_.watched([&] { files_.checkName(path); });
    }
    std::unique_ptr<InputFile> openForReading(const std::string& path, Sharing sharing) override {
      auto inner = owner_.watched([&] { return files_.openForReading(path, sharing); });
      return std::make_unique<WatchedInput>(owner_, std::move(inner));
    }
    std::unique_ptr<AppendFile> openForAppend(const std::string& path) override {
      auto inner = owner_.watched([&] { return files_.openForAppend(path); });
      return std::make_unique<WatchedAppend>(owner_, std::move(inner));
    }
    std::unique_ptr<OutputFile> createForWriting(const std::string& path) override {
      auto inner = owner_.watched([&] { return files_.createForWriting(path); });
      return std::make_unique<WatchedOutput>(owner_, std::move(inner));
    }
    void deleteMatching(const std::string& pattern) override {
      owner_.watched([&] { files_.deleteMatching(pattern); });
    }
    void changeDirectory(const std::string& path) override {
      owner_.watched([&] { files_.changeDirectory(path); });
    }
    std::unique_ptr<Lock> lockCurrentDirectory() override {
      return owner_.watched([&] { return files_.lockCurrentDirectory(); });
    }
    std::unique_ptr<DirectoryMark> markCurrentDirectory() override {
      return owner_.watched([&] { return files_.markCurrentDirectory(); });
    }
    void returnTo(const DirectoryMark& mark) override {
      owner_.watched([&] { files_.returnTo(mark); });
    }
    void runBatchJob(const std::string& jobName) override {
      owner_.watched([&] { owner_.fake.platform().interpreter.runBatchJob(jobName); });
    }

   private:
    RoadRun& owner_;
    FileSystem& files_;
  };

  template <typename Call>
  auto watched(Call call) -> decltype(call()) {
    try {
      return call();
    } catch (const RunError&) {
      if (failedAfterEvents_ < 0) failedAfterEvents_ = static_cast<long>(fake.events().size());
      throw;
    }
  }

  long failedAfterEvents_ = -1;
};

/// The clean run's calls of every operation.
inline std::vector<std::pair<fake::Op, int>> cleanCalls(Road road) {
  RoadRun clean;
  clean.layOut(road);
  clean.runWatched();
  std::vector<std::pair<fake::Op, int>> calls;
  for (fake::Op op : kAllOps) calls.emplace_back(op, clean.fake.calls(op));
  return calls;
}

/// Every failure of the sweep on both roads: each call of each operation
/// that a clean run makes, failing once and failing from then on.
inline std::vector<SweepCase> sweepCases() {
  std::vector<SweepCase> cases;
  for (Road road : {Road::kForward, Road::kHold}) {
    for (auto [op, calls] : cleanCalls(road)) {
      for (int nth = 1; nth <= calls; ++nth) {
        for (int number : numbersFor(op)) {
          for (bool repeating : {false, true}) cases.push_back({road, op, nth, number, repeating});
        }
      }
    }
  }
  return cases;
}

/// How many of `run`'s events are steps that completed before the first
/// failure; a recorded call that failed is not among them, an unrecorded read
/// falls between two events.
inline std::size_t completedSteps(const RoadRun& run, fake::Op op) {
  auto after = static_cast<std::size_t>(std::max(0L, run.failedAfterEvents()));
  return op == fake::Op::kRead || after == 0 ? after : after - 1;
}

}  // namespace meridox::sweep
