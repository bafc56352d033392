#include "console/TerminalMode.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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
// The signals of job control and of a size change.
constexpr int JobSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// Output flags that make the terminal move the cursor where the console
// does not expect it: a carriage return sent as a line feed, a line feed
// that also returns, a carriage return dropped in column 1, and capitals.
constexpr tcflag_t CursorMovingOutputFlags = OCRNL | ONLRET | ONOCR | OLCUC;

// What the signal handlers read. Fd, Found, Running and WakeFds are
// written only while Changed is 0, when the handlers do not look at them,
// so they never see them half written. Changed is set before the settings
// change and cleared after they are back, so that a signal at any moment in
// between puts them back.
struct TTerminalMode {
  bool InputTerminal = false;
  int Fd = -1;        // the terminal whose settings are changed
  termios Found{};    // as they were at start
  termios Running{};  // as the console runs
  volatile sig_atomic_t Changed = 0;
  sigset_t Guarded{};  // every signal with a handler of the guard
  sigset_t Jobs{};     // those of them in JobSignals
  bool Installed[NSIG] = {};
  struct sigaction Before[NSIG] = {};
  int WakeFds[2] = {-1, -1};  // a byte in [1] makes [0] readable
};

TTerminalMode Mode;

bool ApplySettings(const termios& Settings) {
  for (;;) {
    if (tcsetattr(Mode.Fd, TCSANOW, &Settings) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Whether the program's process group owns the terminal, or the terminal
// is not the controlling one, where job control does not apply.
// Async-signal-safe.
bool InForeground() {
  const pid_t Foreground = tcgetpgrp(Mode.Fd);
  return Foreground < 0 || Foreground == getpgrp();
}

// The one way back to the settings found at start, for every way out: the
// normal end, the failure report, the lost output and the signal handlers.
// In the background the terminal's settings belong to the foreground job
// (and a stop has put the found ones back already), and changing them
// would stop the program by SIGTTOU, even inside a handler that is to end
// it. SIGTTOU is held while the settings go back, so that a move to the
// background between the check and the change cannot stop the program
// there: the change then goes through (onto the foreground job's settings,
// in that narrow gap only). A terminal that refuses them has gone away
// (hung up), and nothing is left to restore.
// Async-signal-safe: sigprocmask, tcgetpgrp, getpgrp and tcsetattr.
void RestoreFoundSettings() {
  if (Mode.Changed == 0) return;
  sigset_t Stop;
  sigemptyset(&Stop);
  sigaddset(&Stop, SIGTTOU);
  sigset_t Before;
  const bool Blocked = sigprocmask(SIG_BLOCK, &Stop, &Before) == 0;
  if (InForeground()) static_cast<void>(ApplySettings(Mode.Found));
  if (Blocked) static_cast<void>(sigprocmask(SIG_SETMASK, &Before, nullptr));
}

// Wakes a reader that waits on WakeFds[0]. One try: a pipe that is full
// will wake it all the same. Async-signal-safe: one write.
void WakeReader() {
  if (Mode.WakeFds[1] < 0) return;
  const char Byte = 1;
  const ssize_t Written = write(Mode.WakeFds[1], &Byte, 1);
  static_cast<void>(Written);
}

// The screen may hold anything now: the next clear clears all of it, and a
// reader that waits shows its window again.
void NoteDisturbance() {
  NoteScreenDisturbed();
  WakeReader();
}

// After a stop, or a continue from one: the settings taken over and the
// cursor hidden again, and the screen taken as changed by whatever ran
// meanwhile. Async-signal-safe: tcsetattr and write.
void ResumeConsole() {
  if (Mode.Changed == 0) return;
  // In a background job the terminal stops the program (SIGTTOU) until it
  // is brought to the foreground, and the change is made then.
  static_cast<void>(ApplySettings(Mode.Running));
  HideCursorAgain();
  NoteDisturbance();
}

void OnFatalSignal(int Signal) { EndBySignal(Signal); }

// Stops the program by the default action of SIGTSTP with the settings
// found at start and the cursor shown for the shell, and resumes the
// console when it continues. The stop is asked for first, held back by the
// handler's mask until the settings are back: a continue that comes
// meanwhile discards it, as it discards any stop not yet made, and the
// program goes on; one that came before it is seen pending, and no stop is
// asked for. A stop that the system discards (an orphaned process group)
// resumes the console at once too. Async-signal-safe: sigaction,
// sigpending, raise, sigprocmask, tcgetpgrp, getpgrp, tcsetattr and write.
void OnStop(int Signal) {
  const int SavedErrno = errno;
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  struct sigaction Mine {};
  static_cast<void>(sigaction(Signal, &Default, &Mine));
  sigset_t Pending;
  const bool ContinuedAlready = sigpending(&Pending) == 0 && sigismember(&Pending, SIGCONT) == 1;
  if (!ContinuedAlready) static_cast<void>(raise(Signal));
  RestoreFoundSettings();
  ShowCursorWhileStopped();
  sigset_t Stop;
  sigemptyset(&Stop);
  sigaddset(&Stop, Signal);
  static_cast<void>(
      sigprocmask(SIG_UNBLOCK, &Stop, nullptr));  // stops here; returns once the program continues
  static_cast<void>(sigprocmask(SIG_BLOCK, &Stop, nullptr));
  static_cast<void>(sigaction(Signal, &Mine, nullptr));
  ResumeConsole();
  errno = SavedErrno;
}

// A continue after a stop that the guard did not see (SIGSTOP). After one
// that it saw, it runs too, once OnStop has resumed the console: taking
// the terminal over twice does no harm.
void OnContinue(int /*Signal*/) {
  const int SavedErrno = errno;
  ResumeConsole();
  errno = SavedErrno;
}

void OnResize(int /*Signal*/) {
  const int SavedErrno = errno;
  NoteDisturbance();
  errno = SavedErrno;
}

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

bool IsJobSignal(int Signal) { return Signal == SIGTSTP || Signal == SIGCONT || Signal == SIGWINCH; }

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
  if (IsJobSignal(Signal)) sigaddset(&Mode.Jobs, Signal);
}

void InstallSignalGuard() {
  sigemptyset(&Mode.Guarded);
  sigemptyset(&Mode.Jobs);
  for (int Signal : FatalSignals) Choose(Signal);
  for (int Signal = SIGRTMIN; Signal <= SIGRTMAX; ++Signal) Choose(Signal);
  for (int Signal : JobSignals) Choose(Signal);
  // A handler that ends the program runs with every guarded signal
  // blocked, so that nothing interrupts it. One of job control blocks only
  // the others of its kind: it may stop the program inside it, and a
  // signal that is to end the program must end it there too.
  struct sigaction Action {};
  Action.sa_flags = SA_RESTART;
  for (int Signal = 1; Signal < NSIG; ++Signal) {
    if (!Mode.Installed[Signal]) continue;
    Action.sa_handler = HandlerFor(Signal);
    Action.sa_mask = IsJobSignal(Signal) ? Mode.Jobs : Mode.Guarded;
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

void CloseWakeFds() {
  for (int& Fd : Mode.WakeFds) {
    if (Fd >= 0) static_cast<void>(close(Fd));
    Fd = -1;
  }
}

// The wake-up pipe, above the standard descriptors: with one of them
// closed at start, the pipe would otherwise take its place and be read as
// the input. Without a wake-up a waiting reader shows its window again
// only at the next key, which is all that is lost.
void OpenWakeFds() {
  if (pipe2(Mode.WakeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
    Mode.WakeFds[0] = Mode.WakeFds[1] = -1;
    return;
  }
  for (int& Fd : Mode.WakeFds) {
    if (Fd > STDERR_FILENO) continue;
    const int Above = fcntl(Fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    static_cast<void>(close(Fd));
    Fd = Above;
  }
  if (Mode.WakeFds[0] < 0 || Mode.WakeFds[1] < 0) CloseWakeFds();
}

// Whether two descriptors lead to one terminal device.
bool SameTerminal(int A, int B) {
  struct stat First {};
  struct stat Second {};
  return fstat(A, &First) == 0 && fstat(B, &Second) == 0 && S_ISCHR(First.st_mode) &&
         S_ISCHR(Second.st_mode) && First.st_rdev == Second.st_rdev;
}

}  // namespace

void TerminalModeStart(int InputFd, int OutputFd) {
  // Anew: ConsoleInit has ended any earlier console, and with it the guard.
  Mode = TTerminalMode{};
  Mode.InputTerminal = isatty(InputFd) == 1;
  const bool OutputTerminal = isatty(OutputFd) == 1;
  Mode.Fd = Mode.InputTerminal ? InputFd : OutputTerminal ? OutputFd : -1;
  if (Mode.Fd < 0 || tcgetattr(Mode.Fd, &Mode.Found) != 0) return;
  Mode.Running = Mode.Found;
  if (Mode.InputTerminal) {
    Mode.Running.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    Mode.Running.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    Mode.Running.c_cflag |= CS8;
    Mode.Running.c_cc[VMIN] = 1;
    Mode.Running.c_cc[VTIME] = 0;
  }
  // A second terminal for the output keeps its flags: one saved copy is
  // kept, of the terminal of the input.
  if (OutputTerminal && SameTerminal(Mode.Fd, OutputFd)) Mode.Running.c_oflag &= ~CursorMovingOutputFlags;
  OpenWakeFds();
  // The guard comes first, so that a signal at any moment after the change
  // finds the settings to put back.
  InstallSignalGuard();
  Mode.Changed = 1;
  // tcsetattr fails only when it changed nothing: then there is nothing
  // to put back and nothing to guard, and the terminal stays as it was.
  if (!ApplySettings(Mode.Running)) {
    Mode.Changed = 0;
    RemoveSignalGuard();
    CloseWakeFds();
  }
}

void TerminalModeEnd() {
  // The guarded signals wait while the settings go back and the guard
  // goes, so that a continue in between cannot take the terminal over
  // again; one that ends the program then finds them restored already.
  sigset_t Before;
  const bool Blocked = sigprocmask(SIG_BLOCK, &Mode.Guarded, &Before) == 0;
  RestoreFoundSettings();
  Mode.Changed = 0;
  RemoveSignalGuard();
  CloseWakeFds();
  sigemptyset(&Mode.Guarded);
  sigemptyset(&Mode.Jobs);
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

int WakeFd() { return Mode.WakeFds[0]; }

void TakeWake() {
  if (Mode.WakeFds[0] < 0) return;
  char Bytes[64];
  while (read(Mode.WakeFds[0], Bytes, sizeof Bytes) > 0) {
  }
}
