// The signal guard: while the console has changed the terminal's settings,
// every signal that would stop or end the program puts them back first, and
// a continue or a size change is recorded for the screen and the keyboard to
// ask about. The handlers, and every value they read or write, are in
// SignalGuard.cpp. Internal to the console; below it are only the
// terminal's settings (TerminalMode.h).
#pragma once

#include <poll.h>

#include <cstdint>

/// Installs the guard on every signal whose action is still the default
/// (one ignored, or with a handler of its own, stays as it is):
/// - a signal whose default action ends the program leaves the cursor on a
///   row of its own below what was drawn (NoteRowBelowDrawn), puts the found
///   settings back (RestoreFoundSettings), then ends it so;
/// - SIGTSTP, SIGTTIN and SIGTTOU put them back and show the cursor (if the
///   console hid it), then stop it; on SIGCONT the console's settings are
///   taken over again and the cursor hidden again, in the foreground (in
///   the background the program stops again until it is there);
/// - a continue and SIGWINCH (size change) are recorded as a disturbance.
/// The handlers read the settings through TerminalSettings() and write the
/// cursor's sequences to `OutputFd` in the foreground only, one try each
/// that never waits.
void SignalGuardStart(int OutputFd);

/// Puts the found settings back (TerminalModeEnd) with the guarded signals
/// held, then puts back what each guarded signal did before. Safe to call
/// twice, and without a guard.
void SignalGuardEnd();

/// Records that the console has hidden the terminal's cursor, for the
/// handlers that show it while the program is stopped.
void NoteCursorHidden();

/// Records where an end by a signal leaves the terminal's cursor: column 1
/// of screen row `Row` (from 1), below what was drawn; past the bottom row
/// `Height`, the screen scrolls one row there. Until the first call, an end
/// by a signal leaves the cursor where it is.
void NoteRowBelowDrawn(int Row, int Height);

/// Who asks about a disturbance: each takes it for itself.
enum class TDisturbanceReader : uint8_t {
  Screen,    // clears the whole screen and puts the modes back
  Keyboard,  // ends a wait, so that the window is shown again
};

/// Whether a continue or a size change came since `Reader` last took one;
/// takes it.
bool TakeDisturbance(TDisturbanceReader Reader);

/// poll(2) on `Input` for up to `TimeoutMs` (-1: without limit), ended
/// early (-1, EINTR) by a disturbance. One that the keyboard has not taken
/// yet, whether it came before this wait or ended the last, sets `Woken`
/// and is taken: then the wait only looks at what the input holds now.
/// Needs no descriptor.
int PollUnlessDisturbed(pollfd& Input, int TimeoutMs, bool& Woken);
