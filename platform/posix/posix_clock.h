#pragma once

#include "platform/platform.h"

namespace meridox {

/// Clock over the system's real-time clock, in local time.
class PosixClock final : public Clock {
 public:
  /// Reads the local date and time, to the hundredth of a second.
  ClockReading now() override;
};

}  // namespace meridox
