// A library to preload into the program: from the moment the file named by
// CLOCK_STEP_FILE exists, the wall clock (clock_gettime on CLOCK_REALTIME,
// gettimeofday, time) reads one hour earlier, as after a backward clock
// step. The monotonic clock is left as it is. The machine's clock is never
// touched. The cue is looked for at readings of any clock, and once it is
// seen the file named by CLOCK_STEP_TAKEN, if set, is made: from then on
// every reading of the wall clock is an hour earlier.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "TimeSymbols.h"

namespace {

using TClockGettime = int (*)(clockid_t, timespec*);

constexpr time_t StepSeconds = 3600;
constexpr int64_t CheckEveryNs = 20000000;

TClockGettime RealClockGettime() {
  static auto Real = reinterpret_cast<TClockGettime>(dlsym(RTLD_NEXT, CLOCK_GETTIME_SYMBOL));
  return Real;
}

int64_t MonotonicNs() {
  timespec Now{};
  RealClockGettime()(CLOCK_MONOTONIC, &Now);
  return static_cast<int64_t>(Now.tv_sec) * 1000000000 + Now.tv_nsec;
}

// Whether the step has come; the file is looked for at most every 20 ms.
bool Stepped() {
  static bool Done = false;
  static int64_t NextCheck = 0;
  if (Done) return true;
  int64_t Now = MonotonicNs();
  if (Now < NextCheck) return false;
  NextCheck = Now + CheckEveryNs;
  const char* File = std::getenv("CLOCK_STEP_FILE");
  Done = File != nullptr && access(File, F_OK) == 0;
  const char* Taken = std::getenv("CLOCK_STEP_TAKEN");
  if (Done && Taken != nullptr) {
    const int Fd = open(Taken, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (Fd >= 0) close(Fd);
  }
  return Done;
}

}  // namespace

// The C library declares these three with reserved names for their
// parameters, which code of ours does not take: hence each NOLINT.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int clock_gettime(clockid_t Clock, timespec* Now) {
  int Result = RealClockGettime()(Clock, Now);
  const bool Step = Stepped();
  if (Result == 0 && (Clock == CLOCK_REALTIME || Clock == CLOCK_REALTIME_COARSE) && Step)
    Now->tv_sec -= StepSeconds;
  return Result;
}

#include "WallClockReadings.h"
