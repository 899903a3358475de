#pragma once

// The clock of the platform double.

#include <deque>
#include <vector>

#include "platform/platform.h"

namespace meridox::fake {

class FakePlatform;

/// Clock that hands out set readings; every reading is recorded in `owner`.
class FakeClock final : public Clock {
 public:
  /// Uses `owner`, which must outlive this object.
  explicit FakeClock(FakePlatform& owner) : owner_(owner) {}
  /// The next set reading (the last one repeats), or a fixed moment when
  /// none was set.
  ClockReading now() override;

  /// Readings handed out in turn; the last one repeats.
  void set(std::vector<ClockReading> readings) {
    readings_.assign(readings.begin(), readings.end());
  }

 private:
  FakePlatform& owner_;
  std::deque<ClockReading> readings_;
};

}  // namespace meridox::fake
