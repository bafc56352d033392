/*
 * Both functions forward straight to the console's clock and wait, keeping no state here.
 */
#include "console/KeyboardClock.h"

#include "console/Clock.h"
#include "console/SignalGuard.h"

int64_t KeyboardMilliseconds() { return MonotonicMilliseconds(); }

int KeyboardPoll(pollfd& Input, int TimeoutMs, bool& Woken) {
  return PollUnlessDisturbed(Input, TimeoutMs, Woken);
}
