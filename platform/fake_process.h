#pragma once

// The process of the platform double.

#include "platform/fake_record.h"
#include "platform/platform.h"

namespace meridox::fake {

/// Thrown by FakeProcess::exit so that a test sees how the run ended.
struct Exited {
  int status;
};

/// Process whose exit is an exception; the exit is recorded in `record`.
class FakeProcess final : public Process {
 public:
  /// Uses `record`, which must outlive this object.
  explicit FakeProcess(CallRecord& record) : record_(record) {}
  /// Throws Exited{status}.
  [[noreturn]] void exit(int status) override;

 private:
  CallRecord& record_;
};

}  // namespace meridox::fake
