// The clock of a test build of the program in which time runs ten times as
// fast as on the wall clock, so that a game left alone falls, locks and is
// lost in seconds instead of minutes. It defines every reading that
// console/Clock.h declares, so that the linker takes none from the real
// clock in dropwright_core; a reading added there must be added here, or
// the test build does not link.
#include <time.h>

#include "console/Clock.h"

namespace {

constexpr int64_t Speed = 10;

int64_t WallMilliseconds() {
  timespec Now{};
  if (clock_gettime(CLOCK_REALTIME, &Now) != 0) return 0;
  return static_cast<int64_t>(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
}

// Readings run ahead of the wall clock from the program's start on.
const int64_t Start = WallMilliseconds();

}  // namespace

int64_t ClockMilliseconds() { return Start + (WallMilliseconds() - Start) * Speed; }

// The seed of the random numbers: the wall clock's seconds as they are.
int64_t ClockSeconds() {
  timespec Now{};
  if (clock_gettime(CLOCK_REALTIME, &Now) != 0) return 0;
  return static_cast<int64_t>(Now.tv_sec);
}
