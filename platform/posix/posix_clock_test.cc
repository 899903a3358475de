#include "platform/posix/posix_clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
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

// Readings taken one after another, across changes of second, each give the
// local time of their own second.
TEST(ClockTest, EachReadingShowsItsOwnSecond) {
  PosixClock clock;
  int checked = 0;
  // The clock the program reads: time() may lag it by a tick.
  const auto second = [] {
    timespec stamp{};
    ::clock_gettime(CLOCK_REALTIME, &stamp);
    return stamp.tv_sec;
  };
  for (int sample = 0; sample < 120; ++sample) {
    const time_t before = second();
    const ClockReading r = clock.now();
    if (second() == before) {
      tm local{};
      ASSERT_NE(::localtime_r(&before, &local), nullptr);
      EXPECT_EQ(std::tie(r.year, r.month, r.day, r.hour, r.minute, r.second),
                std::make_tuple(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)))
          << "sample " << sample;
      ++checked;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(checked, 60);
}

}  // namespace
}  // namespace meridox
