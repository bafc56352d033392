/*
 * Swaps the monotonic clock for a counter while Driven is set; otherwise readings and waits go to
 * the real ones. The constructor seeds the counter from the real clock, and manual advances and
 * expired waits add to it. Elapsed time is its distance from that seed.
 */
#include "support/DrivenKeyboardClock.h"

#include <atomic>
#include <stdexcept>

#include "console/Clock.h"
#include "console/KeyboardClock.h"
#include "console/SignalGuard.h"

namespace {

// Read by the keyboard; moved by a test, from any of its threads, and by
// the keyboard's timed waits.
std::atomic<bool> Driven{false};
std::atomic<int64_t> Now{0};
int64_t TakenAt = 0;

}  // namespace

DrivenKeyboardClock::DrivenKeyboardClock() {
  if (Driven) throw std::logic_error("the keyboard's clock is driven already");
  TakenAt = MonotonicMilliseconds();
  Now = TakenAt;
  // Set last, so that a thread that sees it true also sees the new Now and the non-atomic TakenAt.
  Driven = true;
}

DrivenKeyboardClock::~DrivenKeyboardClock() { Driven = false; }

void AdvanceKeyboardClock(int64_t Ms) {
  if (!Driven) throw std::logic_error("the keyboard's clock is not driven");
  if (Ms < 0) throw std::logic_error("the keyboard's clock never goes back");
  Now += Ms;
}

int64_t KeyboardClockElapsed() {
  if (!Driven) throw std::logic_error("the keyboard's clock is not driven");
  return Now - TakenAt;
}

int64_t KeyboardMilliseconds() { return Driven ? Now.load() : MonotonicMilliseconds(); }

int KeyboardPoll(pollfd& Input, int TimeoutMs, bool& Woken) {
  if (!Driven || TimeoutMs <= 0) return PollUnlessDisturbed(Input, TimeoutMs, Woken);
  const int Ready = PollUnlessDisturbed(Input, 0, Woken);
  // A wake-up or nonzero result leaves time alone; a quiet 50 ms wait adds 50 and returns 0.
  if (Ready == 0 && !Woken) Now += TimeoutMs;
  return Ready;
}
