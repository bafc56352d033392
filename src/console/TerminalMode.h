// The terminal's settings while the console runs: as found at start, as the
// console runs with them (the keyboard raw, the output flags that would move
// the cursor unseen turned off), the foreground check and the one routine
// that puts the found ones back on every way out. The bottom of the
// console: it includes no other part of it. Internal to the console.
#pragma once

#include <signal.h>
#include <termios.h>

/// The settings of the one terminal whose settings the console changes.
/// Fd, Found and Running are written only while Changed is 0; the signal
/// guard's handlers read them only while it is 1, so they never see them
/// half written. Changed is set before the settings change and cleared
/// after they are back, so that a signal at any moment in between puts
/// them back.
struct TTerminalSettings {
  int Fd = -1;        // the terminal whose settings are changed
  termios Found{};    // as they were at start
  termios Running{};  // as the console runs
  volatile sig_atomic_t Changed = 0;
};

/// Learns the settings of the terminal of `InputFd`, or of `OutputFd` when
/// only the output is one, and works out those the console runs with: when
/// the input is the terminal, the keyboard raw (no echo, no line editing,
/// no signal keys); when the output is that terminal, OCRNL, ONLRET, ONOCR
/// and OLCUC off. Changes nothing yet. Returns whether there is a terminal
/// whose settings could be read.
bool TerminalModeStart(int InputFd, int OutputFd);

/// Gives the terminal the settings the console runs with. Returns false,
/// with nothing changed and nothing to put back, when there is no terminal
/// or it refuses them.
bool TerminalModeTakeOver();

/// Puts back the settings found by TerminalModeStart, if they were
/// changed; after it nothing is left to put back. Safe to call twice.
void TerminalModeEnd();

/// The settings, for the signal guard's handlers (see TTerminalSettings).
const TTerminalSettings& TerminalSettings();

/// Whether the console's input is a terminal.
bool InputIsTerminal();

// ---- For the signal guard's handlers: async-signal-safe ------------------

/// Puts `Settings.Found` back, if the settings were changed, only while
/// the program is in the foreground (in the background they belong to the
/// foreground job), with SIGTTOU held.
void RestoreFoundSettings(const TTerminalSettings& Settings);

/// Whether the program's process group owns the terminal of `Settings`,
/// or that is not its controlling terminal, where job control does not
/// apply.
bool InForeground(const TTerminalSettings& Settings);

/// Gives the terminal `Settings.Running` again, if the settings were
/// changed: after a stop, or a continue from one. In a background job the
/// terminal stops the program (SIGTTOU) until it is in the foreground.
void ResumeRunningSettings(const TTerminalSettings& Settings);
