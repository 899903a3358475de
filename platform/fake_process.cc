/*
 * Records the exit before throwing Exited, since nothing after the throw runs.
 */
#include "platform/fake_process.h"

#include <string>

#include "testing/fake_platform.h"

namespace meridox::fake {

void FakeProcess::exit(int status) {
  record_.record("exit " + std::to_string(status));
  throw Exited{status};
}

}  // namespace meridox::fake
