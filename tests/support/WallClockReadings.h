// gettimeofday and time as readings of clock_gettime's wall clock, for the
// libraries preloaded into the program that put a clock_gettime of their
// own in front of the C library's (ClockStep.cpp, RecordSession.cpp): so
// that every reading of the wall clock goes through theirs. Included by one
// source file of such a library, after its clock_gettime.
#pragma once

#include <sys/time.h>

#include <ctime>

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int gettimeofday(timeval* Now, void* Zone) {
  timespec Reading{};
  if (Zone != nullptr) static_cast<struct timezone*>(Zone)->tz_minuteswest = 0;
  if (clock_gettime(CLOCK_REALTIME, &Reading) != 0) return -1;
  Now->tv_sec = Reading.tv_sec;
  Now->tv_usec = Reading.tv_nsec / 1000;
  return 0;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" time_t time(time_t* Now) {
  timespec Reading{};
  if (clock_gettime(CLOCK_REALTIME, &Reading) != 0) return static_cast<time_t>(-1);
  if (Now != nullptr) *Now = Reading.tv_sec;
  return Reading.tv_sec;
}
