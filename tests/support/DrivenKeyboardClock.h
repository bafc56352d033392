// A clock for the keyboard's Escape wait that a test drives, so that the
// test moves time on instead of sleeping through the wait. In the unit
// tests' build, DrivenKeyboardClock.cpp defines what
// console/KeyboardClock.h declares, in place of the console's own file;
// until a test takes the clock over, it is the real one.
#pragma once

#include <cstdint>

/// While one lives, the keyboard's clock (KeyboardMilliseconds) stands
/// still but when the test moves it on, or when a timed wait of the
/// keyboard (KeyboardPoll) finds no input: that wait ends at once, the
/// clock moved on by its timeout, as if it had run out. A wait without a
/// limit, and one that finds input, is a real one. One at a time.
struct DrivenKeyboardClock {
  DrivenKeyboardClock();
  ~DrivenKeyboardClock();
  DrivenKeyboardClock(const DrivenKeyboardClock&) = delete;
  DrivenKeyboardClock& operator=(const DrivenKeyboardClock&) = delete;
};

/// Moves the driven clock on by `Ms`. Requires a DrivenKeyboardClock.
void AdvanceKeyboardClock(int64_t Ms);
/// How far the driven clock has moved since it was taken over, in ms.
/// Requires a DrivenKeyboardClock.
int64_t KeyboardClockElapsed();
