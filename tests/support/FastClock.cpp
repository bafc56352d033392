// The clock of a test build of the program in which time runs ten times as
// fast as on the real clocks, so that a game left alone falls, locks and is
// lost in seconds instead of minutes. Every reading that console/Clock.h
// declares runs fast, whichever the main loop and the console use. This
// file defines them all, so that the linker takes none from the real clock
// in dropwright_core; a reading added there must be added here, or the test
// build does not link.
#include <time.h>

#include "console/Clock.h"

namespace {

constexpr int64_t Speed = 10;

int64_t Milliseconds(clockid_t Clock) {
  timespec Now{};
  if (clock_gettime(Clock, &Now) != 0) return 0;
  return static_cast<int64_t>(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
}

// Readings run ahead of their clock from the program's start on.
const int64_t WallStart = Milliseconds(CLOCK_REALTIME);
const int64_t MonotonicStart = Milliseconds(CLOCK_MONOTONIC);

}  // namespace

int64_t ClockMilliseconds() { return WallStart + (Milliseconds(CLOCK_REALTIME) - WallStart) * Speed; }

int64_t MonotonicMilliseconds() {
  return MonotonicStart + (Milliseconds(CLOCK_MONOTONIC) - MonotonicStart) * Speed;
}

// The seed of the random numbers: the wall clock's seconds as they are.
int64_t ClockSeconds() { return Milliseconds(CLOCK_REALTIME) / 1000; }
