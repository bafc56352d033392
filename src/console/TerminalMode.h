// The terminal's settings while the console runs: as found at start, as the
// console runs with them (the keyboard raw, the output flags that would move
// the cursor unseen turned off), the same for the output's terminal when it
// is another one, the foreground check, the change that a job makes only in
// its terminal's foreground, and the one routine that puts the found ones
// back on every way out. The bottom of the console: it includes no other
// part of it. Internal to the console.
#pragma once

#include <signal.h>
#include <termios.h>

/// The settings of the terminals whose settings the console changes: that
/// of the input (or of the output, when only the output is one), and the
/// output's own when it is another terminal. Everything but the two flags
/// is written only while Changed is 0; the signal guard's handlers read it
/// only while Changed is 1, so they never see it half written. Changed is
/// set before the settings change and cleared after they are back, so that
/// a signal at any moment in between puts them back; OutputChanged, set
/// only while Changed is 1, says the same of the output's own terminal.
struct TTerminalSettings {
  int Fd = -1;        // the terminal whose settings are changed
  termios Found{};    // as they were at start
  termios Running{};  // as the console runs
  int OutputFd = -1;  // the output's terminal, when another than Fd's; else -1
  termios OutputFound{};
  termios OutputRunning{};
  volatile sig_atomic_t Changed = 0;
  volatile sig_atomic_t OutputChanged = 0;
};

/// Learns the settings of the terminal of `InputFd`, or of `OutputFd` when
/// only the output is one, and those of the output's own terminal when it
/// is another one, and works out those the console runs with: when the
/// input is a terminal, the keyboard raw (no echo, no line editing, no
/// signal keys, a read that never waits); on the output's terminal,
/// whichever it is, OCRNL, ONLRET, ONOCR and OLCUC off. Changes nothing
/// yet. Returns whether there is a terminal whose settings could be read.
bool TerminalModeStart(int InputFd, int OutputFd);

/// Gives the terminal, and the output's own, the settings the console runs
/// with, each only in its foreground: a program in the background of its
/// terminal stops (SIGTTOU, whatever it does with that signal) until it is
/// in the foreground, and changes them then. Returns false, with nothing
/// changed and nothing to put back, when there is no terminal or that of the
/// input refuses them (an orphaned group in the background gets EIO); an
/// output's own terminal that refuses them is left as it is.
bool TerminalModeTakeOver();

/// Puts back the settings found by TerminalModeStart, if they were
/// changed; after it nothing is left to put back. Safe to call twice.
void TerminalModeEnd();

/// The settings, for the signal guard's handlers (see TTerminalSettings).
const TTerminalSettings& TerminalSettings();

/// Whether the console's input is a terminal.
bool InputIsTerminal();

/// Whether the input is a terminal that runs with the console's settings,
/// on which a read returns at once: with no bytes when none wait, which is
/// then not the end of input (a hang-up is).
bool InputReadsAtOnce();

// ---- For the signal guard's handlers: async-signal-safe ------------------

/// Puts `Settings.Found` back, and `Settings.OutputFound` on the output's
/// own terminal, where they were changed, each only while the program is in
/// that terminal's foreground (in the background they belong to the
/// foreground job), with SIGTTOU held.
void RestoreFoundSettings(const TTerminalSettings& Settings);

/// Whether the program's process group owns whichever of the terminals of
/// `Settings` (the input's, the output's own) is its controlling terminal:
/// job control applies to no other.
bool InForeground(const TTerminalSettings& Settings);

/// Gives the terminal `Settings.Running` again, and the output's own
/// terminal `Settings.OutputRunning`, where they were changed: after a stop,
/// or a continue from one. As TerminalModeTakeOver, only in the foreground:
/// in the background the program stops (SIGTTOU) until it is there, also
/// inside a stop handler that holds SIGTTOU, and however often it is sent
/// on in the background meanwhile. Async-signal-safe.
void ResumeRunningSettings(const TTerminalSettings& Settings);
