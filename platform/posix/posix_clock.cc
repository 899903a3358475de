/*
 * Turns a single real-time stamp into local calendar fields, so that the seconds and hundredths
 * belong to the same instant.
 */
#include "platform/posix/posix_clock.h"

#include <time.h>

#include <memory>

#include "platform/run_error.h"

namespace meridox {

ClockReading PosixClock::now() {
  timespec stamp{};
  if (::clock_gettime(CLOCK_REALTIME, &stamp) != 0) throw RunError(err::kInternalError);
  tm local{};
  if (::localtime_r(&stamp.tv_sec, &local) == nullptr) throw RunError(err::kInternalError);
  // tm counts years from 1900 and months from 0. Hundredths are cut, not rounded: 987,654,321 ns
  // gives 98.
  return ClockReading{
      .year = local.tm_year + 1900,
      .month = local.tm_mon + 1,
      .day = local.tm_mday,
      .hour = local.tm_hour,
      .minute = local.tm_min,
      // A leap second reads as the last ordinary one.
      .second = local.tm_sec > 59 ? 59 : local.tm_sec,
      .hundredths = static_cast<int>(stamp.tv_nsec / 10'000'000),
  };
}

std::unique_ptr<Clock> makeHostClock() { return std::make_unique<PosixClock>(); }

}  // namespace meridox
