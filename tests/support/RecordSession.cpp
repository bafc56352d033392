// A library to preload into the program for tools/record-session.sh: it puts
// the program's clocks under the script's control and tells the script when
// the program has done what a step gave it, through a small file that both
// map (named by RECORD_SESSION_CONTROL; without it the library changes
// nothing).
//
// The clocks stand still: the wall clock at 2026-01-01 00:00:00 UTC (so the
// random seed is always the same), the monotonic clock at 1000 s, each moved
// on by the milliseconds the script writes into the file. The script writes
// a new time into the slot not in use and then switches the selector, one
// byte; it moves the clock again only after the library has given the new
// time, so a slot is never read while it is written.
//
// What the library tells: its pid, the time it last gave, a count of events
// (a wait, poll or ppoll, that ends otherwise than by its timeout: input, or
// a signal; a time not given before), the monotonic readings since the last
// event (one per pass of the main loop) and whether the program waits now
// without a zero timeout.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "TimeSymbols.h"

namespace {

constexpr int SlotDigits = 16;

// The file's layout, which tools/record-session.sh writes and reads by
// these offsets: 96 bytes.
struct TControl {
  std::atomic<char> Selector;  // '0' or '1': the slot that holds the time (script)
  char Unused[7];
  char Slots[2][24];              // milliseconds moved on, SlotDigits decimal digits (script)
  std::atomic<int64_t> Seen;      // the time last given (library)
  std::atomic<int64_t> Events;    // events so far
  std::atomic<int64_t> Passes;    // monotonic readings since the last event, at most MaxPasses
  std::atomic<int64_t> Blocking;  // 1 inside a wait without a zero timeout
  std::atomic<int64_t> Pid;       // the program's pid
};
static_assert(offsetof(TControl, Slots) == 8 && offsetof(TControl, Seen) == 56);
static_assert(offsetof(TControl, Pid) == 88 && sizeof(TControl) == 96);
static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<char>::is_always_lock_free);

// Enough for the script, which waits for two: the count then holds still
// while a game runs on.
constexpr int64_t MaxPasses = 100;
constexpr int64_t WallStartSeconds = 1767225600;
constexpr int64_t MonotonicStartMs = 1000000;

TControl* MapControl() {
  const char* Path = std::getenv("RECORD_SESSION_CONTROL");
  if (Path == nullptr) return nullptr;
  const int Fd = open(Path, O_RDWR | O_CLOEXEC);
  if (Fd < 0) return nullptr;
  void* Mapped = mmap(nullptr, sizeof(TControl), PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
  close(Fd);
  if (Mapped == MAP_FAILED) return nullptr;
  auto* Control = static_cast<TControl*>(Mapped);
  Control->Pid.store(getpid());
  return Control;
}

template <typename TFunction>
TFunction Real(const char* Name) {
  return reinterpret_cast<TFunction>(dlsym(RTLD_NEXT, Name));
}

using TClockGettime = int (*)(clockid_t, timespec*);
using TPoll = int (*)(pollfd*, nfds_t, int);
using TPollChk = int (*)(pollfd*, nfds_t, int, size_t);
using TPpoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
using TPpollChk = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*, size_t);

// All looked up at load, so that no wait in a signal handler looks one up.
const TClockGettime RealClockGettime = Real<TClockGettime>(CLOCK_GETTIME_SYMBOL);
const TPoll RealPoll = Real<TPoll>("poll");
const TPollChk RealPollChk = Real<TPollChk>("__poll_chk");
const TPpoll RealPpoll = Real<TPpoll>(PPOLL_SYMBOL);
const TPpollChk RealPpollChk = Real<TPpollChk>(PPOLL_CHK_SYMBOL);
TControl* const Control = MapControl();

void NoteEvent() {
  Control->Passes.store(0);
  Control->Events.fetch_add(1);
}

// The milliseconds the script has moved the clock on; a time not given
// before is an event, counted before the time is told, so that the script
// never sees the new time with the passes of the old one.
int64_t MovedMs(bool Monotonic) {
  const char* Slot = Control->Slots[Control->Selector.load() == '1' ? 1 : 0];
  int64_t Moved = 0;
  for (int I = 0; I < SlotDigits && Slot[I] >= '0' && Slot[I] <= '9'; ++I)
    Moved = Moved * 10 + (Slot[I] - '0');
  if (Moved != Control->Seen.load()) {
    NoteEvent();
    Control->Seen.store(Moved);
  } else if (Monotonic && Control->Passes.load() < MaxPasses) {
    Control->Passes.fetch_add(1);
  }
  return Moved;
}

void SetReading(timespec& Now, int64_t Ms) {
  Now.tv_sec = static_cast<time_t>(Ms / 1000);
  Now.tv_nsec = static_cast<long>(Ms % 1000) * 1000000;
}

// A wait, counted: a return other than by the timeout is an event.
template <typename TCall>
int Wait(bool Blocks, TCall Call) {
  if (Control == nullptr) return Call();
  Control->Blocking.store(Blocks ? 1 : 0);
  const int Result = Call();
  const int SavedErrno = errno;
  Control->Blocking.store(0);
  if (Result != 0) NoteEvent();
  errno = SavedErrno;
  return Result;
}

bool Blocks(const timespec* Limit) { return Limit == nullptr || Limit->tv_sec != 0 || Limit->tv_nsec != 0; }

}  // namespace

// The C library declares these with reserved names for their parameters,
// which code of ours does not take: hence each NOLINT.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int clock_gettime(clockid_t Clock, timespec* Now) {
  if (Control == nullptr) return RealClockGettime(Clock, Now);
  switch (Clock) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
    case CLOCK_TAI: SetReading(*Now, WallStartSeconds * 1000 + MovedMs(false)); return 0;
    case CLOCK_MONOTONIC:
    case CLOCK_MONOTONIC_RAW:
    case CLOCK_MONOTONIC_COARSE:
    case CLOCK_BOOTTIME: SetReading(*Now, MonotonicStartMs + MovedMs(true)); return 0;
    default: return RealClockGettime(Clock, Now);
  }
}

#include "WallClockReadings.h"

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int poll(pollfd* Fds, nfds_t Count, int TimeoutMs) {
  return Wait(TimeoutMs != 0, [&] { return RealPoll(Fds, Count, TimeoutMs); });
}

// The checking forms that _FORTIFY_SOURCE may call, under the C library's
// own reserved names.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" int __poll_chk(pollfd* Fds, nfds_t Count, int TimeoutMs, size_t FdsLength) {
  return Wait(TimeoutMs != 0, [&] { return RealPollChk(Fds, Count, TimeoutMs, FdsLength); });
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int ppoll(pollfd* Fds, nfds_t Count, const timespec* Limit, const sigset_t* Mask) {
  return Wait(Blocks(Limit), [&] { return RealPpoll(Fds, Count, Limit, Mask); });
}

// __ppoll_chk, under the name the C library's headers bind it to.
extern "C" int CheckedPpoll(pollfd* Fds, nfds_t Count, const timespec* Limit, const sigset_t* Mask,
                            size_t FdsLength) __asm__(PPOLL_CHK_SYMBOL);
extern "C" int CheckedPpoll(pollfd* Fds, nfds_t Count, const timespec* Limit, const sigset_t* Mask,
                            size_t FdsLength) {
  return Wait(Blocks(Limit), [&] { return RealPpollChk(Fds, Count, Limit, Mask, FdsLength); });
}
