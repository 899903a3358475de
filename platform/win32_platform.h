#pragma once

// The Win32 host: its clock, its process, and hostPlatform() putting the
// Win32 parts together.

#include <windows.h>

#include "platform/platform.h"

namespace meridox::win32 {

/// The clock reading for local time `time` (milliseconds cut to hundredths).
ClockReading clockReading(const SYSTEMTIME& time);

/// The local time of day from GetLocalTime.
class LocalClock : public Clock {
 public:
  ClockReading now() override;
};

}  // namespace meridox::win32
