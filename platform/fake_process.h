#pragma once

// The process of the platform double.

#include "platform/platform.h"

namespace meridox::fake {

class FakePlatform;

/// Thrown by FakeProcess::exit so that a test sees how the run ended.
struct Exited {
  int status;
};

/// Process whose exit is an exception; the exit is recorded in `owner`.
class FakeProcess final : public Process {
 public:
  /// Uses `owner`, which must outlive this object.
  explicit FakeProcess(FakePlatform& owner) : owner_(owner) {}
  /// Throws Exited{status}.
  [[noreturn]] void exit(int status) override;

 private:
  FakePlatform& owner_;
};

}  // namespace meridox::fake
