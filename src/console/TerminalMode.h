// The terminal's settings while the console runs: the keyboard made raw,
// the output flags that would move the cursor unseen turned off, the one
// saved copy of the settings found at start, the signal guard, and the one
// routine that puts the found settings back on every way out. Internal to
// the console; InputIsTerminal is in Console.h.
#pragma once

/// Takes over the terminal of `InputFd`, or of `OutputFd` when only the
/// output is one: saves its settings and guards the signals; when the input
/// is the terminal, makes the keyboard raw (no echo, no line editing, no
/// signal keys); when the output is that terminal, turns off OCRNL, ONLRET,
/// ONOCR and OLCUC. The guard: a signal whose default action ends the
/// program puts the settings back, then ends it so; SIGTSTP puts them back
/// and shows the cursor, then stops it; on SIGCONT the settings are taken
/// over again and the cursor hidden; a continue or SIGWINCH (size change)
/// marks the screen as disturbed and wakes a reader waiting on WakeFd.
/// The settings go back only while the program is in the foreground: in the
/// background they are the foreground job's, and were put back at the stop.
/// When the settings cannot be changed nothing is kept and nothing guarded.
void TerminalModeStart(int InputFd, int OutputFd);

/// Puts back the settings found by TerminalModeStart, if they were
/// changed, and removes the signal guard. Safe to call twice.
void TerminalModeEnd();

/// Puts back the settings found at start, if they were changed, and ends
/// the program by `Signal`, with its default action. Async-signal-safe.
[[noreturn]] void EndBySignal(int Signal);

/// A descriptor that becomes readable once the guard has seen a continue or
/// a size change, for a reader that blocks; -1 when nothing is guarded.
int WakeFd();
/// Empties WakeFd after it became readable.
void TakeWake();
