#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Errors.h"
#include "console/Clock.h"
#include "console/Random.h"

TEST(Clock, MillisecondCountFromDayNumberAndTimeOfDay) {
  EXPECT_EQ(LocalTimeToMilliseconds(1, 1, 1, 0), 86400000) << "1 January of year 1 is day 1";
  EXPECT_EQ(LocalTimeToMilliseconds(2026, 12, 18, 0), int64_t{739968} * 86400000);
  // Midnight and a leap day pass without a jump.
  EXPECT_EQ(LocalTimeToMilliseconds(2027, 1, 1, 0) - LocalTimeToMilliseconds(2026, 12, 31, 86399999), 1);
  EXPECT_EQ(LocalTimeToMilliseconds(2024, 3, 1, 0) - LocalTimeToMilliseconds(2024, 2, 29, 0), 86400000);
  EXPECT_EQ(LocalTimeToMilliseconds(2100, 3, 1, 0) - LocalTimeToMilliseconds(2100, 2, 28, 0), 86400000)
      << "2100 is no leap year";
}

TEST(Clock, ReadingsAdvanceWithTime) {
  int64_t First = ClockMilliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  int64_t Second = ClockMilliseconds();
  EXPECT_GE(Second - First, 29);
  EXPECT_LT(Second - First, 1000);
  EXPECT_GT(ClockSeconds(), 1700000000);
}

TEST(Random, SameSeedSameDrawsAndEveryValueEquallyLikely) {
  RandomSeed(42);
  uint32_t First[8];
  for (uint32_t& Draw : First) Draw = RandomBelow(1000000);
  RandomSeed(42);
  for (uint32_t Draw : First) EXPECT_EQ(RandomBelow(1000000), Draw);
  EXPECT_EQ(RandomBelow(1), 0u);
  EXPECT_THROW(RandomBelow(0), ERangeError);

  const uint32_t N = 5;
  const int Draws = 50000;
  int Seen[N] = {};
  RandomSeed(7);
  for (int I = 0; I < Draws; ++I) {
    uint32_t Draw = RandomBelow(N);
    ASSERT_LT(Draw, N);
    ++Seen[Draw];
  }
  for (int Count : Seen) EXPECT_NEAR(Count, Draws / N, Draws / N / 20);
  // A bound of two thirds of the range of a draw: a modulo reduction would
  // make the values below a third of the range twice as likely as the rest,
  // and put two thirds of the draws below half the bound.
  const uint32_t Big = 0xAAAAAAABu;
  int Low = 0;
  for (int I = 0; I < 20000; ++I) Low += RandomBelow(Big) < Big / 2 ? 1 : 0;
  EXPECT_NEAR(Low, 10000, 500);
}
