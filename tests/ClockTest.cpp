// The clock (console/Clock.*): the monotonic readings and the wall clock's
// seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "console/Clock.h"

TEST(Clock, ReadingsAdvanceWithTime) {
  int64_t First = MonotonicMilliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  int64_t Second = MonotonicMilliseconds();
  EXPECT_GE(Second - First, 29);
  EXPECT_LT(Second - First, 1000);
  EXPECT_GT(ClockSeconds(), 1700000000);
}
