// The program's calls of the console's start and end (Session.cpp).
// Console.h is the map of all the console offers the program.
#pragma once

/// Takes over the terminal on `InputFd` and `OutputFd`: when the input is
/// a terminal its settings are saved and the keyboard made raw (no echo,
/// no line editing, no signal keys); the output's terminal, whether that
/// one or another, runs with the output flags right (TerminalMode.h); when
/// either is one, the signals are guarded (SignalGuard.h). A program in the
/// background of its terminal stops here until it is in the foreground.
/// Learns the screen size once (80 x 25 when the terminal reports none).
/// The window becomes the whole screen; no key waits and line input holds
/// no line. Raises EInOutError (a read failure), the terminal untouched,
/// when the input is open only for writing.
void ConsoleInit(int InputFd, int OutputFd);

/// Ends the console: leaves the terminal's cursor at column 1 of a fresh
/// row below what was drawn, then restores the terminal settings
/// (ConsoleRestore), also when that last write fails. Leaves the cursor
/// hidden, the colours and the screen as they are. Safe to call twice.
void ConsoleDone();

/// Leaves the terminal's cursor at column 1 of a fresh row below what was
/// drawn, as ConsoleDone does, for a report that the program writes past
/// the console; an output that can no longer be written is left as it is.
void ConsoleLeaveCursorBelow();

/// Restores the terminal settings found by ConsoleInit, and nothing else:
/// for a way out on which something other than the console wrote last.
/// Safe to call twice.
void ConsoleRestore();
