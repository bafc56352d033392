// The console's screen: its size, the text window, the cursor, and a copy
// of what the whole screen shows, kept for scrolling a window narrower than
// the screen and for painting the window again after a disturbance.
// Screen.cpp owns them. Internal to the console; the program's calls are in
// Screen.h.
#pragma once

/// Learns the screen size from `OutputFd`, else `InputFd` (80 x 25 when
/// neither reports one); the window becomes the whole screen, the cursor
/// its top-left cell, the terminal's cursor unknown. Raises only when the
/// copy of the screen cannot be had, before anything else is changed.
void ScreenStart(int InputFd, int OutputFd);

/// The screen's size in cells, as learnt at start.
int ScreenWidth();
int ScreenHeight();

/// Leaves the terminal's cursor at column 1 of the row below the lowest one
/// that shows anything, scrolling the screen when that is the bottom row,
/// so that what comes next (a shell's prompt) starts on a row of its own;
/// sends what waits to be sent.
void ScreenLeave();

/// After a disturbance (a continue, a size change): puts back the
/// terminal's modes, clears the whole screen and paints the window again
/// from the copy of it, as it was, with whatever has been echoed on it.
/// Does nothing when no disturbance has left the screen to be cleared since
/// the last ClrScr.
void RepaintWindow();
