#pragma once

// The clock on a Win32 host.

#include <windows.h>

#include "platform/platform.h"

namespace meridox {

/// The clock reading for local time `time` (milliseconds cut to hundredths).
ClockReading clockReading(const SYSTEMTIME& time);

/// The local time of day from GetLocalTime.
class Win32Clock final : public Clock {
 public:
  ClockReading now() override;
};

}  // namespace meridox
