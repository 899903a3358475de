/*
 * Checks the conversion on fixed times, then the live clock against GetLocalTime.
 */
#include "platform/win32/win32_clock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <tuple>

namespace meridox {
namespace {

auto fields(const ClockReading& r) {
  return std::make_tuple(r.year, r.month, r.day, r.hour, r.minute, r.second, r.hundredths);
}

TEST(Win32ClockTest, ReadsLocalTimeToTheHundredth) {
  struct Case {
    WORD milliseconds;
    int hundredths;
  };
  // Division must cut, not round: 9 ms stays 0, and 999 gives 99, never 100.
  const Case cases[] = {{0, 0}, {9, 0}, {10, 1}, {505, 50}, {999, 99}};
  for (const Case& c : cases) {
    SYSTEMTIME time{};
    time.wYear = 1996;
    time.wMonth = 6;
    time.wDay = 15;
    time.wHour = 23;
    time.wMinute = 59;
    time.wSecond = 58;
    time.wMilliseconds = c.milliseconds;
    EXPECT_EQ(fields(clockReading(time)), std::make_tuple(1996, 6, 15, 23, 59, 58, c.hundredths))
        << c.milliseconds;
  }
}

TEST(Win32ClockTest, NowIsTheLocalTime) {
  SYSTEMTIME before;
  GetLocalTime(&before);
  ClockReading now = Win32Clock().now();
  SYSTEMTIME after;
  GetLocalTime(&after);
  // Tuples compare from the year down, so this is time order. Equality must pass, since the
  // readings can share a hundredth; local time set back between them breaks the order.
  EXPECT_GE(fields(now), fields(clockReading(before)));
  EXPECT_LE(fields(now), fields(clockReading(after)));
}

}  // namespace
}  // namespace meridox
