#include "console/TerminalMode.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "console/Console.h"

namespace {

// The signals that may end the program from outside while the keyboard is
// raw. Each first puts back the terminal settings found at start, then ends
// the program as it would have ended without the console.
constexpr int GuardedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int GuardedSignalCount = static_cast<int>(std::size(GuardedSignals));

// What the signal handler reads. Fd and Found are written only while
// Changed is 0, when the handler does not look at them, so it never sees
// them half written. Changed is set before the keyboard goes raw and
// cleared after the settings are back, so that a signal at any moment in
// between puts them back.
struct TTerminalMode {
  bool InputTerminal = false;
  int Fd = -1;
  termios Found{};
  volatile sig_atomic_t Changed = 0;
  bool Installed[GuardedSignalCount] = {};
  struct sigaction Before[GuardedSignalCount] = {};
};

TTerminalMode Mode;

bool ApplySettings(const termios& Settings) {
  for (;;) {
    if (tcsetattr(Mode.Fd, TCSANOW, &Settings) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The one way back to the settings found at start, for every way out: the
// normal end, the failure report and the signal handler. Async-signal-safe:
// tcsetattr only. A terminal that refuses them has gone away (hung up), and
// nothing is left to restore.
void RestoreFoundSettings() {
  if (Mode.Changed != 0) static_cast<void>(ApplySettings(Mode.Found));
}

// Async-signal-safe: tcsetattr, raise and _exit only. SA_RESETHAND has
// already put back the default action, and the signal stays blocked while
// the handler runs, so the raised signal ends the program the moment the
// handler returns, and the parent sees death by that signal.
void RestoreSettingsAndResignal(int Signal) {
  RestoreFoundSettings();
  // Nothing else can be done here when the terminal refuses: ending the
  // program matters more.
  if (raise(Signal) != 0) _exit(128 + Signal);
}

void InstallSignalGuard() {
  struct sigaction Action {};
  Action.sa_handler = RestoreSettingsAndResignal;
  Action.sa_flags = SA_RESETHAND;
  sigemptyset(&Action.sa_mask);
  for (int Signal : GuardedSignals) sigaddset(&Action.sa_mask, Signal);
  for (int I = 0; I < GuardedSignalCount; ++I) {
    struct sigaction Before {};
    if (sigaction(GuardedSignals[I], nullptr, &Before) != 0) continue;
    // A signal ignored when the program started (nohup, a background job)
    // stays ignored.
    if (Before.sa_handler == SIG_IGN) continue;
    Mode.Before[I] = Before;
    Mode.Installed[I] = sigaction(GuardedSignals[I], &Action, nullptr) == 0;
  }
}

// Puts back what each guarded signal did before InstallSignalGuard. A
// handler that cannot be removed stays, which is harmless: it restores
// nothing once the settings are back.
void RemoveSignalGuard() {
  for (int I = 0; I < GuardedSignalCount; ++I) {
    if (Mode.Installed[I] && sigaction(GuardedSignals[I], &Mode.Before[I], nullptr) == 0)
      Mode.Installed[I] = false;
  }
}

}  // namespace

void TerminalModeStart(int InputFd) {
  Mode.InputTerminal = isatty(InputFd) == 1;
  Mode.Fd = InputFd;
  if (!Mode.InputTerminal || tcgetattr(InputFd, &Mode.Found) != 0) return;
  // The guard comes first, so that a signal at any moment after the change
  // finds the settings to put back.
  InstallSignalGuard();
  termios Raw = Mode.Found;
  Raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  Raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  Raw.c_cflag |= CS8;
  Raw.c_cc[VMIN] = 1;
  Raw.c_cc[VTIME] = 0;
  Mode.Changed = 1;
  // tcsetattr fails only when it changed nothing: then there is nothing
  // to put back and nothing to guard, and the keyboard stays as it was.
  if (!ApplySettings(Raw)) {
    Mode.Changed = 0;
    RemoveSignalGuard();
  }
}

void TerminalModeEnd() {
  // The settings go back before the guard goes: a signal in between finds
  // them restored already and only ends the program.
  RestoreFoundSettings();
  Mode.Changed = 0;
  RemoveSignalGuard();
}

bool InputIsTerminal() { return Mode.InputTerminal; }
