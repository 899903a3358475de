/*
 * Stores each batch job instead of running it, then plays the planned action, break and end
 * request in that order.
 */
#include "testing/fake_interpreter.h"

#include <utility>

#include "testing/fake_platform.h"

namespace meridox::fake {

void FakeCommandInterpreter::runBatchJob(const std::string& jobName) {
  owner_.record("runBatchJob " + jobName);
  owner_.process().holdEnd();
  // A fault thrown here stores no job and leaves the planned break and signal for the next one.
  owner_.enter(Op::kRunBatchJob);
  jobs_.push_back({owner_.files().cwd(), jobName, owner_.files().fileBytes(jobName)});
  if (onJob_) onJob_(owner_);
  if (breakInJob_) {
    breakInJob_ = false;
    owner_.terminal().breakArrives();
  }
  if (signalInJob_ != 0) owner_.process().requestEnd(std::exchange(signalInJob_, 0));
}

}  // namespace meridox::fake
