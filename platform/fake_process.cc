#include "platform/fake_process.h"

#include <string>

#include "platform/fake_platform.h"

namespace meridox::fake {

void FakeProcess::exit(int status) {
  owner_.record("exit " + std::to_string(status));
  throw Exited{status};
}

}  // namespace meridox::fake
