#pragma once

#include <utility>

#include "platform/run_error.h"

namespace meridox::test {

/// The run-time error number that `action` raises; 0 when it raises none.
template <typename Action>
int errorOf(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const RunError& failure) {
    return failure.number();
  }
  return 0;
}

}  // namespace meridox::test
