/*
 * Builds the host clock on GetLocalTime, with the conversion to a ClockReading kept apart from the
 * system call so that it can run on any given SYSTEMTIME.
 */
#include "platform/win32/win32_clock.h"

#include <memory>

namespace meridox {

ClockReading clockReading(const SYSTEMTIME& time) {
  return ClockReading{time.wYear,
                      time.wMonth,
                      time.wDay,
                      time.wHour,
                      time.wMinute,
                      time.wSecond,
                      time.wMilliseconds / 10};
}

ClockReading Win32Clock::now() {
  SYSTEMTIME time;
  GetLocalTime(&time);
  return clockReading(time);
}

std::unique_ptr<Clock> makeHostClock() { return std::make_unique<Win32Clock>(); }

}  // namespace meridox
