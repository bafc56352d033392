// The terminal's settings while the console runs: the keyboard made raw,
// the one saved copy of the settings found at start, the signal guard, and
// the one routine that puts the found settings back on every way out.
// Internal to the console; InputIsTerminal is in Console.h.
#pragma once

/// When `InputFd` is a terminal: saves its settings, guards the signals,
/// and makes the keyboard raw (no echo, no line editing, no signal keys).
/// The guard: a signal whose default action ends the program puts the
/// settings back, then ends it so; SIGTSTP puts them back, then stops it;
/// on SIGCONT the keyboard goes raw and the cursor hidden again; a stop,
/// a continue or SIGWINCH (size change) marks the screen as disturbed.
/// When the settings cannot be changed nothing is kept and nothing guarded.
void TerminalModeStart(int InputFd);

/// Puts back the settings found by TerminalModeStart, if they were
/// changed, and removes the signal guard. Safe to call twice.
void TerminalModeEnd();

/// Puts back the settings found at start, if they were changed, and ends
/// the program by `Signal`, with its default action. Async-signal-safe.
[[noreturn]] void EndBySignal(int Signal);
