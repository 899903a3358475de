#include "platform/posix_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <tuple>

namespace meridox {
namespace {

auto asTuple(const ClockReading& r) {
  return std::tie(r.year, r.month, r.day, r.hour, r.minute, r.second, r.hundredths);
}

TEST(ClockTest, ReadingsAreInRangeAndMoveForward) {
  PosixClock clock;
  const ClockReading first = clock.now();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const ClockReading second = clock.now();
  for (const ClockReading& r : {first, second}) {
    EXPECT_GE(r.year, 2000);
    EXPECT_LE(r.year, 9999);
    EXPECT_TRUE(r.month >= 1 && r.month <= 12) << r.month;
    EXPECT_TRUE(r.day >= 1 && r.day <= 31) << r.day;
    EXPECT_TRUE(r.hour >= 0 && r.hour <= 23) << r.hour;
    EXPECT_TRUE(r.minute >= 0 && r.minute <= 59) << r.minute;
    EXPECT_TRUE(r.second >= 0 && r.second <= 59) << r.second;
    EXPECT_TRUE(r.hundredths >= 0 && r.hundredths <= 99) << r.hundredths;
  }
  // 30 ms apart: the hundredths must have advanced (ignoring a DST fall-back).
  EXPECT_LT(asTuple(first), asTuple(second));
}

}  // namespace
}  // namespace meridox
