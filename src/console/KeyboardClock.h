// The keyboard's clock and its timed wait: what the Escape wait of
// Keyboard.cpp reads the time through and waits with. KeyboardClock.cpp
// defines both, as the monotonic clock and PollUnlessDisturbed. They are a
// file of their own so that the unit tests' build can link a clock that the
// tests drive in its place (tests/support/DrivenKeyboardClock.cpp), and
// test the Escape wait without waiting for it. Internal to the console.
#pragma once

#include <poll.h>

#include <cstdint>

/// The time of the keyboard's Escape wait, in ms: MonotonicMilliseconds.
int64_t KeyboardMilliseconds();

/// The keyboard's wait for input: PollUnlessDisturbed on `Input` for up to
/// `TimeoutMs` (-1: without limit), `Woken` set as that sets it.
int KeyboardPoll(pollfd& Input, int TimeoutMs, bool& Woken);
