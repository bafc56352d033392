#include "console/TerminalMode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Output flags that make the terminal move the cursor where the console
// does not expect it: a carriage return sent as a line feed, a line feed
// that also returns, a carriage return dropped in column 1, and capitals.
constexpr tcflag_t CursorMovingOutputFlags = OCRNL | ONLRET | ONOCR | OLCUC;

struct TTerminalMode {
  TTerminalSettings Settings;
  bool InputTerminal = false;
};

TTerminalMode Mode;

// Async-signal-safe: tcsetattr.
bool ApplySettings(int Fd, const termios& Settings) {
  for (;;) {
    if (tcsetattr(Fd, TCSANOW, &Settings) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Whether the program's process group owns the terminal of `Fd`, or that
// is not its controlling terminal. Async-signal-safe: tcgetpgrp and getpgrp.
bool OwnsTerminal(int Fd) {
  const pid_t Foreground = tcgetpgrp(Fd);
  return Foreground < 0 || Foreground == getpgrp();
}

// Whether two descriptors lead to one terminal device.
bool SameTerminal(int A, int B) {
  struct stat First {};
  struct stat Second {};
  return fstat(A, &First) == 0 && fstat(B, &Second) == 0 && S_ISCHR(First.st_mode) &&
         S_ISCHR(Second.st_mode) && First.st_rdev == Second.st_rdev;
}

}  // namespace

bool TerminalModeStart(int InputFd, int OutputFd) {
  // Anew: ConsoleInit has ended any earlier console, and with it the
  // settings it changed.
  Mode = TTerminalMode{};
  Mode.InputTerminal = isatty(InputFd) == 1;
  const bool OutputTerminal = isatty(OutputFd) == 1;
  const int Fd = Mode.InputTerminal ? InputFd : OutputTerminal ? OutputFd : -1;
  TTerminalSettings& Settings = Mode.Settings;
  if (Fd < 0 || tcgetattr(Fd, &Settings.Found) != 0) return false;
  Settings.Fd = Fd;
  Settings.Running = Settings.Found;
  if (Mode.InputTerminal) {
    Settings.Running.c_iflag &=
        ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    Settings.Running.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    Settings.Running.c_cflag |= CS8;
    // A read returns at once, with what waits or with nothing: another
    // reader of the terminal may take the bytes between the keyboard's poll
    // and its read, which must not then wait for the next key.
    Settings.Running.c_cc[VMIN] = 0;
    Settings.Running.c_cc[VTIME] = 0;
  }
  // The output's terminal runs with the output flags right, whether it is
  // the input's or another one: then its own settings are kept beside.
  if (OutputTerminal) {
    if (SameTerminal(Fd, OutputFd)) {
      Settings.Running.c_oflag &= ~CursorMovingOutputFlags;
    } else if (tcgetattr(OutputFd, &Settings.OutputFound) == 0) {
      Settings.OutputFd = OutputFd;
      Settings.OutputRunning = Settings.OutputFound;
      Settings.OutputRunning.c_oflag &= ~CursorMovingOutputFlags;
    }
  }
  return true;
}

bool TerminalModeTakeOver() {
  TTerminalSettings& Settings = Mode.Settings;
  if (Settings.Fd < 0) return false;
  Settings.Changed = 1;
  // tcsetattr fails only when it changed nothing: then there is nothing
  // to put back, and the terminal stays as it was.
  if (!ApplySettings(Settings.Fd, Settings.Running)) {
    Settings.Changed = 0;
    return false;
  }
  if (Settings.OutputFd >= 0) {
    Settings.OutputChanged = 1;
    if (!ApplySettings(Settings.OutputFd, Settings.OutputRunning)) Settings.OutputChanged = 0;
  }
  return true;
}

void TerminalModeEnd() {
  RestoreFoundSettings(Mode.Settings);
  Mode.Settings.Changed = 0;
  Mode.Settings.OutputChanged = 0;
}

const TTerminalSettings& TerminalSettings() { return Mode.Settings; }

bool InputIsTerminal() { return Mode.InputTerminal; }

bool InputReadsAtOnce() { return Mode.InputTerminal && Mode.Settings.Changed != 0; }

// The one way back to the settings found at start, for every way out: the
// normal end, the failure report, the lost output and the signal handlers.
// In the background the terminal's settings belong to the foreground job
// (and a stop has put the found ones back already), and changing them
// would stop the program by SIGTTOU, even inside a handler that is to end
// it. SIGTTOU is held while the settings go back, so that a move to the
// background between the check and the change cannot stop the program
// there: the change then goes through (onto the foreground job's settings,
// in that narrow gap only). A terminal that refuses them has gone away
// (hung up), and nothing is left to restore. The output's own terminal is
// looked at by itself: when it is not the controlling terminal, its
// settings go back in the background too.
// Async-signal-safe: sigprocmask, tcgetpgrp, getpgrp and tcsetattr.
void RestoreFoundSettings(const TTerminalSettings& Settings) {
  if (Settings.Changed == 0) return;
  sigset_t Stop;
  sigemptyset(&Stop);
  sigaddset(&Stop, SIGTTOU);
  sigset_t Before;
  const bool Blocked = sigprocmask(SIG_BLOCK, &Stop, &Before) == 0;
  if (OwnsTerminal(Settings.Fd)) static_cast<void>(ApplySettings(Settings.Fd, Settings.Found));
  if (Settings.OutputChanged != 0 && OwnsTerminal(Settings.OutputFd))
    static_cast<void>(ApplySettings(Settings.OutputFd, Settings.OutputFound));
  if (Blocked) static_cast<void>(sigprocmask(SIG_SETMASK, &Before, nullptr));
}

// Async-signal-safe: tcgetpgrp and getpgrp.
bool InForeground(const TTerminalSettings& Settings) {
  return OwnsTerminal(Settings.Fd) && (Settings.OutputFd < 0 || OwnsTerminal(Settings.OutputFd));
}

// Async-signal-safe: tcsetattr.
void ResumeRunningSettings(const TTerminalSettings& Settings) {
  if (Settings.Changed == 0) return;
  static_cast<void>(ApplySettings(Settings.Fd, Settings.Running));
  if (Settings.OutputChanged != 0)
    static_cast<void>(ApplySettings(Settings.OutputFd, Settings.OutputRunning));
}
