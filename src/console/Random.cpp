#include "console/Random.h"

#include "Errors.h"

namespace {

uint64_t State = 0x853C49E6748FEA9BULL;

// SplitMix64: passes the common statistical batteries, one add and a few
// mixes per draw, and every seed (zero included) gives a full-period stream.
uint32_t Next32() {
  State += 0x9E3779B97F4A7C15ULL;
  uint64_t Z = State;
  Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBULL;
  Z ^= Z >> 31;
  return static_cast<uint32_t>(Z >> 32);
}

}  // namespace

void RandomSeed(uint64_t Seed) { State = Seed; }

uint32_t RandomBelow(uint32_t N) {
  if (N == 0) RaiseRangeError();
  // Draws below this threshold would make the low results more likely than
  // the high ones; they are drawn again.
  uint32_t Threshold = (0u - N) % N;
  for (;;) {
    uint32_t Draw = Next32();
    if (Draw >= Threshold) return Draw % N;
  }
}
