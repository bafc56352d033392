#include "console/TerminalMode.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console/Console.h"
#include "console/Output.h"
#include "console/Screen.h"

namespace {

// The signals whose default action ends the program, besides the real-time
// signals, which end it too. Each first puts back the terminal settings
// found at start, then ends the program as it would have ended without the
// console.
constexpr int FatalSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// What the signal handlers read. Fd, Found and Raw are written only while
// Changed is 0, when the handlers do not look at them, so they never see
// them half written. Changed is set before the keyboard goes raw and
// cleared after the settings are back, so that a signal at any moment in
// between puts them back.
struct TTerminalMode {
  bool InputTerminal = false;
  int Fd = -1;
  termios Found{};
  termios Raw{};
  volatile sig_atomic_t Changed = 0;
  sigset_t Guarded{};  // every signal with a handler of the guard
  bool Installed[NSIG] = {};
  struct sigaction Before[NSIG] = {};
};

TTerminalMode Mode;

bool ApplySettings(const termios& Settings) {
  for (;;) {
    if (tcsetattr(Mode.Fd, TCSANOW, &Settings) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The one way back to the settings found at start, for every way out: the
// normal end, the failure report, the lost output and the signal handlers.
// Async-signal-safe: tcsetattr only. A terminal that refuses them has gone
// away (hung up), and nothing is left to restore.
void RestoreFoundSettings() {
  if (Mode.Changed != 0) static_cast<void>(ApplySettings(Mode.Found));
}

// After a stop, or a continue from one: the keyboard raw and the cursor
// hidden again, and the screen taken as changed by whatever ran meanwhile.
// Async-signal-safe: tcsetattr and write.
void ResumeConsole() {
  if (Mode.Changed == 0) return;
  // In a background job the terminal stops the program (SIGTTOU) until it
  // is brought to the foreground, and the change is made then.
  static_cast<void>(ApplySettings(Mode.Raw));
  HideCursorAgain();
  NoteScreenDisturbed();
}

void OnFatalSignal(int Signal) { EndBySignal(Signal); }

// Stops the program by the default action of SIGTSTP with the settings
// found at start and the cursor shown for the shell, and resumes the console when it continues. A stop that
// the system discards (an orphaned process group) resumes it at once.
// Async-signal-safe: tcsetattr, sigaction, sigprocmask, raise and write.
void OnStop(int Signal) {
  const int SavedErrno = errno;
  RestoreFoundSettings();
  ShowCursorWhileStopped();
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  struct sigaction Mine {};
  static_cast<void>(sigaction(Signal, &Default, &Mine));
  sigset_t Stop;
  sigemptyset(&Stop);
  sigaddset(&Stop, Signal);
  static_cast<void>(sigprocmask(SIG_UNBLOCK, &Stop, nullptr));
  static_cast<void>(raise(Signal));  // returns once the program continues
  static_cast<void>(sigprocmask(SIG_BLOCK, &Stop, nullptr));
  static_cast<void>(sigaction(Signal, &Mine, nullptr));
  ResumeConsole();
  errno = SavedErrno;
}

// A continue after a stop that the guard did not see (SIGSTOP).
void OnContinue(int /*Signal*/) {
  const int SavedErrno = errno;
  ResumeConsole();
  errno = SavedErrno;
}

void OnResize(int /*Signal*/) { NoteScreenDisturbed(); }

// The handler of a guarded signal.
using THandler = void (*)(int);
THandler HandlerFor(int Signal) {
  switch (Signal) {
    case SIGTSTP: return OnStop;
    case SIGCONT: return OnContinue;
    case SIGWINCH: return OnResize;
    default: return OnFatalSignal;
  }
}

// Takes the signal into the guard when its action is still the default:
// a signal ignored when the program started (nohup, a background job)
// stays ignored, and a handler set before the console (a sanitizer's
// crash handler) stays in place.
void Choose(int Signal) {
  struct sigaction Before {};
  if (sigaction(Signal, nullptr, &Before) != 0 || Before.sa_handler != SIG_DFL) return;
  Mode.Before[Signal] = Before;
  Mode.Installed[Signal] = true;
  sigaddset(&Mode.Guarded, Signal);
}

void InstallSignalGuard() {
  sigemptyset(&Mode.Guarded);
  for (int Signal : FatalSignals) Choose(Signal);
  for (int Signal = SIGRTMIN; Signal <= SIGRTMAX; ++Signal) Choose(Signal);
  for (int Signal : {SIGTSTP, SIGCONT, SIGWINCH}) Choose(Signal);
  // Each handler runs with all the guarded signals blocked, so that none
  // interrupts another; the mask is known only once all are chosen.
  struct sigaction Action {};
  Action.sa_mask = Mode.Guarded;
  Action.sa_flags = SA_RESTART;
  for (int Signal = 1; Signal < NSIG; ++Signal) {
    if (!Mode.Installed[Signal]) continue;
    Action.sa_handler = HandlerFor(Signal);
    // Refused only for a signal that cannot be caught: it then keeps its
    // action, and putting that back later is harmless.
    static_cast<void>(sigaction(Signal, &Action, nullptr));
  }
}

// Puts back what each guarded signal did before InstallSignalGuard. A
// handler that cannot be removed stays, which is harmless: it restores
// nothing once the settings are back.
void RemoveSignalGuard() {
  for (int Signal = 1; Signal < NSIG; ++Signal) {
    if (Mode.Installed[Signal] && sigaction(Signal, &Mode.Before[Signal], nullptr) == 0)
      Mode.Installed[Signal] = false;
  }
}

}  // namespace

void TerminalModeStart(int InputFd) {
  Mode.InputTerminal = isatty(InputFd) == 1;
  Mode.Fd = InputFd;
  if (!Mode.InputTerminal || tcgetattr(InputFd, &Mode.Found) != 0) return;
  Mode.Raw = Mode.Found;
  Mode.Raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  Mode.Raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  Mode.Raw.c_cflag |= CS8;
  Mode.Raw.c_cc[VMIN] = 1;
  Mode.Raw.c_cc[VTIME] = 0;
  // The guard comes first, so that a signal at any moment after the change
  // finds the settings to put back.
  InstallSignalGuard();
  Mode.Changed = 1;
  // tcsetattr fails only when it changed nothing: then there is nothing
  // to put back and nothing to guard, and the keyboard stays as it was.
  if (!ApplySettings(Mode.Raw)) {
    Mode.Changed = 0;
    RemoveSignalGuard();
  }
}

void TerminalModeEnd() {
  // The guarded signals wait while the settings go back and the guard
  // goes, so that a continue in between cannot make the keyboard raw
  // again; one that ends the program then finds them restored already.
  sigset_t Before;
  const bool Blocked = sigprocmask(SIG_BLOCK, &Mode.Guarded, &Before) == 0;
  RestoreFoundSettings();
  Mode.Changed = 0;
  RemoveSignalGuard();
  sigemptyset(&Mode.Guarded);
  if (Blocked) static_cast<void>(sigprocmask(SIG_SETMASK, &Before, nullptr));
}

void EndBySignal(int Signal) {
  RestoreFoundSettings();
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  static_cast<void>(sigaction(Signal, &Default, nullptr));
  sigset_t Only;
  sigemptyset(&Only);
  sigaddset(&Only, Signal);
  static_cast<void>(sigprocmask(SIG_UNBLOCK, &Only, nullptr));
  static_cast<void>(raise(Signal));
  // Only a signal whose default action does not end the program comes
  // back here; the program ends all the same, as a shell reports a death
  // by that signal.
  _exit(128 + Signal);
}

bool InputIsTerminal() { return Mode.InputTerminal; }
