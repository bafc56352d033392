// The console's screen: its size, the text window, the cursor, and a copy
// of what the window shows, kept for scrolling. Internal to the console;
// the public calls are in Console.h.
#pragma once

/// Learns the screen size from `OutputFd`, else `InputFd` (80 x 25 when
/// neither reports one); the window becomes the whole screen, the cursor
/// its top-left cell, the terminal's cursor unknown. Raises only when the
/// copy of the screen cannot be had, before anything else is changed.
void ScreenStart(int InputFd, int OutputFd);

/// Brings the terminal's cursor to where the console's cursor stands and
/// sends what waits to be sent.
void ScreenLeave();
