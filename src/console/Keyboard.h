// The console's keyboard: the bytes read from the input, the queue of keys
// decoded from them, the wait for the rest of a sequence after an Escape,
// and the line that line input holds. Internal to the console; the public
// calls are in Console.h and LineInput.h.
#pragma once

#include "console/LineInput.h"

/// Starts the keyboard anew on `Fd`: no bytes, no keys, no line held.
void KeyboardStart(int Fd);

/// A line taken from the keyboard by line input and not yet read to its end.
struct THeldLine {
  char Text[MaxLineLength + 1];  // the line, its end marked by '\n' when it had one
  int Length = 0;
  int Position = 0;  // next character to read
};

/// The line held; empty after KeyboardStart.
THeldLine& HeldLine();
