// The terminal's settings while the console runs: the keyboard made raw,
// the one saved copy of the settings found at start, the signal guard, and
// the one routine that puts the found settings back on every way out.
// Internal to the console; InputIsTerminal is in Console.h.
#pragma once

/// When `InputFd` is a terminal: saves its settings, guards the signals
/// that end the program from outside, and makes the keyboard raw (no echo,
/// no line editing, no signal keys). When the settings cannot be changed
/// nothing is kept and nothing guarded.
void TerminalModeStart(int InputFd);

/// Puts back the settings found by TerminalModeStart, if they were
/// changed, and removes the signal guard. Safe to call twice.
void TerminalModeEnd();
