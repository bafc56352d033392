// The program's clock: the wall clock in the forms the program needs, and a
// monotonic reading for waits that must not jump when the wall clock is set.
#pragma once

#include <cstdint>

/// The local date and time as one millisecond count: the day number
/// (1 January of year 1 is day 1) times 86 400 000 plus the milliseconds
/// since local midnight. Only differences of two readings mean anything.
int64_t ClockMilliseconds();

/// Whole seconds since 1970-01-01 00:00 UTC.
int64_t ClockSeconds();

/// The millisecond count of a local date and time, as ClockMilliseconds
/// forms it. Requires a valid date of year 1 or later.
int64_t LocalTimeToMilliseconds(int Year, int Month, int Day, int64_t MsSinceMidnight);

/// Milliseconds on the monotonic clock, which never goes back: only
/// differences of two readings mean anything.
int64_t MonotonicMilliseconds();
