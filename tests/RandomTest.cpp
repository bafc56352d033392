// The random numbers (console/Random.*): the same draws from the same
// seed, every value equally likely.
#include <gtest/gtest.h>

#include <cstdint>

#include "Errors.h"
#include "console/Random.h"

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
