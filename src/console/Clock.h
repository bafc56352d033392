// The program's clock: the wall clock's seconds for the random seed, and a
// monotonic reading for the time between passes and for waits, which must
// not jump when the wall clock is set or daylight-saving time changes.
#pragma once

#include <cstdint>

/// Whole seconds since 1970-01-01 00:00 UTC, on the wall clock.
int64_t ClockSeconds();

/// Milliseconds on the monotonic clock, which never goes back: only
/// differences of two readings mean anything.
int64_t MonotonicMilliseconds();
