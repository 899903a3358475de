#include "testing/fake_interpreter.h"

#include "testing/fake_platform.h"

namespace meridox::fake {

void FakeCommandInterpreter::runBatchJob(const std::string& jobName) {
  owner_.record("runBatchJob " + jobName);
  owner_.enter(Op::kRunBatchJob);
  jobs_.push_back({owner_.cwd(), jobName, owner_.fileBytes(jobName)});
  if (onJob_) onJob_(owner_);
  if (breakInJob_) {
    breakInJob_ = false;
    owner_.terminal().breakArrives();
  }
}

}  // namespace meridox::fake
