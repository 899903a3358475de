#pragma once

// The command interpreter of the platform double.

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace meridox::fake {

class FakePlatform;

/// A batch job as the interpreter was asked to run it.
struct JobRun {
  std::string cwd;
  std::string jobName;
  std::string content;  ///< the job file's bytes at that moment
};

/// CommandInterpreter that keeps each job instead of running it, holding
/// the process's end from its start as a host does; every job is recorded
/// in, and may be made to fail by, `owner`.
class FakeCommandInterpreter final : public CommandInterpreter {
 public:
  /// Uses `owner`, which must outlive this object.
  explicit FakeCommandInterpreter(FakePlatform& owner) : owner_(owner) {}
  /// Keeps the job with the job file's bytes, then runs the onJob action.
  void runBatchJob(const std::string& jobName) override;

  const std::vector<JobRun>& jobs() const { return jobs_; }
  /// Called while the job "runs".
  void onJob(std::function<void(FakePlatform&)> action) { onJob_ = std::move(action); }
  /// A break arrives while the next job runs.
  void breakDuringJob() { breakInJob_ = true; }
  /// A request to end the process by `signal` arrives while the next job runs.
  void endRequestDuringJob(int signal) { signalInJob_ = signal; }

 private:
  FakePlatform& owner_;
  std::vector<JobRun> jobs_;
  std::function<void(FakePlatform&)> onJob_;
  bool breakInJob_ = false;
  int signalInJob_ = 0;
};

}  // namespace meridox::fake
