// The program's access to the terminal: a text window with a cursor and a
// background colour, and a keyboard that delivers decoded keys. The console
// (src/console/) is the one place that knows escape sequences and terminal
// settings.
//
// This header is the program's map of the console: each header below
// holds the calls of one file, and no part of the console includes this
// one. Window takes screen cells; the cursor calls (GotoXY, WhereX, WhereY)
// take cells of the window. Both count from 1. Every call that writes sends
// its bytes to the terminal at once (in one write, unless they are more
// than the output's buffer holds); when the output cannot be written any
// more (closed, full, gone), it raises EInOutError.
//
// The program's other calls of src/console/ are the line input
// (LineInput.h), the clock (Clock.h) and the random numbers (Random.h).
#pragma once

#include "console/KeyCodes.h"  // the codes of the cursor and function keys
#include "console/Keyboard.h"  // Keyboard.cpp: KeyPressed, ReadKey, WaitForKey
#include "console/Output.h"    // Output.cpp: TextBackground, CursorOff
#include "console/Screen.h"    // Screen.cpp: the window, the cursor, ClrScr and writing
#include "console/Session.h"   // Session.cpp: ConsoleInit, ConsoleDone, ConsoleRestore
