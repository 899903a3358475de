#pragma once

#include "platform/platform.h"

namespace meridox {

/// Clock over the system's real-time clock, in local time.
class PosixClock final : public Clock {
 public:
  /// Reads the local date and time, to the hundredth of a second.
  ClockReading now() override;

 private:
  /// The last second converted: a run reads the clock twice, mostly within
  /// one second, and the conversion to local time is the costly part.
  long long lastSecond_ = -1;
  ClockReading lastReading_{};
};

}  // namespace meridox
