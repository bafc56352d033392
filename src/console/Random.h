// The program's one stream of random numbers.
#pragma once

#include <cstdint>

/// Starts the stream anew from `Seed`: the same seed gives the same draws.
void RandomSeed(uint64_t Seed);

/// Returns a uniformly distributed integer in [0..N-1].
/// REQUIRES: N > 0 (raises ERangeError otherwise).
uint32_t RandomBelow(uint32_t N);
