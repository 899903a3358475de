#pragma once

// The clock of the platform double.

#include <deque>
#include <vector>

#include "platform/fake_record.h"
#include "platform/platform.h"

namespace meridox::fake {

/// Clock that hands out set readings; every reading is recorded in `record`.
class FakeClock final : public Clock {
 public:
  /// Uses `record`, which must outlive this object.
  explicit FakeClock(CallRecord& record) : record_(record) {}
  /// The next set reading (the last one repeats), or a fixed moment when
  /// none was set.
  ClockReading now() override;

  /// Readings handed out in turn; the last one repeats.
  void set(std::vector<ClockReading> readings) {
    readings_.assign(readings.begin(), readings.end());
  }

 private:
  CallRecord& record_;
  std::deque<ClockReading> readings_;
};

}  // namespace meridox::fake
