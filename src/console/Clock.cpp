#include "console/Clock.h"

#include <time.h>

namespace {

// Days from 1 January of year 1 to the given date of the proleptic
// Gregorian calendar, that day counting as 1.
int64_t DayNumber(int Year, int Month, int Day) {
  // Count years from March so that the leap day falls at a year's end.
  int64_t Y = Year - (Month <= 2 ? 1 : 0);
  int64_t MonthFromMarch = (Month + 9) % 12;
  int64_t DayOfYear = (153 * MonthFromMarch + 2) / 5 + Day - 1;
  int64_t DaysBefore = 365 * Y + Y / 4 - Y / 100 + Y / 400;
  // 1 March of year 0 is day -305 when 1 January of year 1 is day 1.
  return DaysBefore + DayOfYear - 305;
}

// The wall clock cannot fail on Linux; were it to, the reading is the
// start of 1970, and only the time between two passes would be off.
timespec WallClock() {
  timespec Now{};
  if (clock_gettime(CLOCK_REALTIME, &Now) != 0) return timespec{};
  return Now;
}

}  // namespace

int64_t LocalTimeToMilliseconds(int Year, int Month, int Day, int64_t MsSinceMidnight) {
  return DayNumber(Year, Month, Day) * 86400000 + MsSinceMidnight;
}

int64_t ClockMilliseconds() {
  timespec Now = WallClock();
  tm Local{};
  // Local time fails only for years it cannot hold; UTC is then the best
  // reading there is.
  if (localtime_r(&Now.tv_sec, &Local) == nullptr) gmtime_r(&Now.tv_sec, &Local);
  int64_t MsSinceMidnight =
      ((static_cast<int64_t>(Local.tm_hour) * 60 + Local.tm_min) * 60 + Local.tm_sec) * 1000 +
      Now.tv_nsec / 1000000;
  return LocalTimeToMilliseconds(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, MsSinceMidnight);
}

int64_t ClockSeconds() { return static_cast<int64_t>(WallClock().tv_sec); }

int64_t MonotonicMilliseconds() {
  timespec Now{};
  // The monotonic clock cannot fail on Linux; were it to, every reading
  // is 0, and a wait for the rest of a key sequence lasts until the next
  // byte comes.
  if (clock_gettime(CLOCK_MONOTONIC, &Now) != 0) return 0;
  return static_cast<int64_t>(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
}
