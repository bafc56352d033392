// The shortest bytes that bring the terminal's cursor to a cell. Pure: no
// terminal, no state between calls, as the key decoder is.
#pragma once

#include "console/Csi.h"

/// Where the terminal's own cursor stands: a screen cell counted from 1, or
/// unknown (after a write to the last column, where terminals differ).
struct TTerminalCursor {
  bool Known = false;
  int X = 1;
  int Y = 1;
};

/// The bytes of one cursor move: never longer than the absolute move, one
/// control sequence.
struct TCursorPath {
  char Bytes[MaxCsiLength] = {};
  int Length = 0;
};

/// The shortest of the moves from `From` to column X, row Y of the screen
/// (1 to 9999 each): nothing when the cursor stands there; otherwise an
/// absolute move, relative moves (Index or Reverse Index, or "ESC [ n B" /
/// "A" for rows; backspaces or "ESC [ n D" to the left, "ESC [ n C" to the
/// right), or a carriage return and then relative moves. From an unknown
/// position only the absolute move is taken. Index and Reverse Index scroll
/// at the screen's edge: the caller keeps the cursor inside the screen.
TCursorPath CursorPath(TTerminalCursor From, int X, int Y);
