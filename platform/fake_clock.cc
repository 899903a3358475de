/*
 * Hands out the set readings in turn, repeating the last, and records each call as "clock"
 * beforehand.
 */
#include "platform/fake_clock.h"

#include "testing/fake_platform.h"

namespace meridox::fake {

ClockReading FakeClock::now() {
  record_.record("clock");
  if (readings_.empty()) return ClockReading{1996, 6, 15, 14, 3, 27, 0};
  ClockReading reading = readings_.front();
  if (readings_.size() > 1) readings_.pop_front();
  return reading;
}

}  // namespace meridox::fake
