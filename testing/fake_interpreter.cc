/*
 * Keeps each job with its bytes before the test's action can change the file, and lets a planned
 * break arrive last, once.
 */
#include "testing/fake_interpreter.h"

#include "testing/fake_platform.h"

namespace meridox::fake {

void FakeCommandInterpreter::runBatchJob(const std::string& jobName) {
  owner_.record("runBatchJob " + jobName);
  owner_.enter(Op::kRunBatchJob);
  jobs_.push_back({owner_.files().cwd(), jobName, owner_.files().fileBytes(jobName)});
  if (onJob_) onJob_(owner_);
  if (breakInJob_) {
    breakInJob_ = false;
    owner_.terminal().breakArrives();
  }
}

}  // namespace meridox::fake
