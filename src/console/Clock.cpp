#include "console/Clock.h"

#include <time.h>

int64_t ClockSeconds() {
  timespec Now{};
  // The wall clock cannot fail on Linux; were it to, the seed is that of
  // the start of 1970.
  if (clock_gettime(CLOCK_REALTIME, &Now) != 0) return 0;
  return static_cast<int64_t>(Now.tv_sec);
}

int64_t MonotonicMilliseconds() {
  timespec Now{};
  // The monotonic clock cannot fail on Linux; were it to, every reading
  // is 0: no time passes between passes, and a wait for the rest of a key
  // sequence lasts until the next byte comes.
  if (clock_gettime(CLOCK_MONOTONIC, &Now) != 0) return 0;
  return static_cast<int64_t>(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
}
