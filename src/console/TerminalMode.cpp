#include "console/TerminalMode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

// ---- A change of the settings as a job of the terminal makes it ---------
// The console changes a terminal's settings only while it is in that
// terminal's foreground, and leaves the decision to the kernel: a process
// that neither blocks nor ignores SIGTTOU and changes the settings of its
// controlling terminal from the background gets SIGTTOU sent to its process
// group instead, and the change is not made (an orphaned group, which no
// stop would ever continue, gets EIO). The kernel's look at the foreground
// and its change are one step; a look at tcgetpgrp before the change would
// leave a gap in which the shell moves the program to the background, and
// with SIGTTOU held or ignored the change would then land on the
// foreground job's terminal. So for the span of a change SIGTTOU is let
// through, whatever the program does with it otherwise (held in a stop
// handler, ignored from the start), and caught by NoteStopAsked, which
// only notes it and restarts nothing: the kernel's refusal comes back as
// EINTR. The program then waits for the foreground as any job that touches
// its terminal does: it sets the terminal's settings as they are now, with
// SIGTTOU at its default action, which the kernel refuses, stopping the
// program, until it is in the foreground; after each continue in the
// background (bg) the kernel restarts that call by itself and stops the
// program again, so no wait nests in another however often it is sent on.
// Then the change is tried again. Only the wait has the default action:
// nothing of the console's is in effect there, so a stop by any SIGTTOU
// leaves nothing to put back. A SIGTTOU sent by someone else after the
// change went through (with the default action it would stop the program
// with the settings changed) is raised again once the program's own action
// is back, and taken under it when the span ends: the stop handler's puts
// the settings back first, an ignored one is dropped. SIGCONT is held for
// the span, so that a handler that takes the terminal over at a continue
// runs after the change, not inside the wait. What this code may do is
// what a signal handler may: it runs in the stop and continue handlers.

// Set by NoteStopAsked while a change is being made; each change keeps
// the value of one that it interrupted and gives it back at its end.
volatile sig_atomic_t StopAsked = 0;

void NoteStopAsked(int /*Signal*/) { StopAsked = 1; }

// The outcome of one try at a change with SIGTTOU let through.
enum class TTry : uint8_t {
  Made,     // the terminal has the settings
  Refused,  // in the background: SIGTTOU sent, nothing changed
  Failed,   // an orphaned group in the background, or a terminal gone
};

// The signal mask and SIGTTOU's action for the span of the changes that
// GiveRunningSettings makes, and what they were before.
struct TChangeSpan {
  int SavedErrno = 0;
  sig_atomic_t OuterStopAsked = 0;  // of a change that this span interrupted
  sigset_t Ttou{};
  sigset_t MaskBefore{};
  struct sigaction ActionBefore {};
  struct sigaction Noting {};   // NoteStopAsked, restarting nothing
  struct sigaction Default {};  // SIG_DFL
  bool Masked = false;          // MaskBefore saved, so SIGTTOU let through and held as asked
  bool Noted = false;           // ActionBefore saved, so NoteStopAsked in place
  bool StopAskedAfterAChange = false;
};

// Holds SIGCONT, and SIGTTOU while its action becomes NoteStopAsked, so
// that none comes halfway. Async-signal-safe: sigprocmask, sigaction.
void BeginChanges(TChangeSpan& Span) {
  Span.SavedErrno = errno;
  Span.OuterStopAsked = StopAsked;
  sigemptyset(&Span.Ttou);
  sigaddset(&Span.Ttou, SIGTTOU);
  sigset_t Held = Span.Ttou;
  sigaddset(&Held, SIGCONT);
  Span.Masked = sigprocmask(SIG_BLOCK, &Held, &Span.MaskBefore) == 0;
  Span.Noting.sa_handler = NoteStopAsked;
  sigemptyset(&Span.Noting.sa_mask);
  Span.Default.sa_handler = SIG_DFL;
  sigemptyset(&Span.Default.sa_mask);
  Span.Noted = sigaction(SIGTTOU, &Span.Noting, &Span.ActionBefore) == 0;
}

// Puts SIGTTOU's action, the mask and errno back as BeginChanges found
// them; a SIGTTOU that came after a change was made is raised again before
// the mask goes back, so that it is taken under the program's own action.
// Async-signal-safe: sigaction, raise, sigprocmask.
void EndChanges(const TChangeSpan& Span) {
  if (Span.Noted) static_cast<void>(sigaction(SIGTTOU, &Span.ActionBefore, nullptr));
  if (Span.Masked && Span.StopAskedAfterAChange) static_cast<void>(raise(SIGTTOU));
  if (Span.Masked) static_cast<void>(sigprocmask(SIG_SETMASK, &Span.MaskBefore, nullptr));
  StopAsked = Span.OuterStopAsked;
  errno = Span.SavedErrno;
}

// SIGTTOU let through, or held again, where the span saved the mask.
void LetTtou(const TChangeSpan& Span) {
  if (Span.Masked) static_cast<void>(sigprocmask(SIG_UNBLOCK, &Span.Ttou, nullptr));
}
void HoldTtou(const TChangeSpan& Span) {
  if (Span.Masked) static_cast<void>(sigprocmask(SIG_BLOCK, &Span.Ttou, nullptr));
}

// Gives the terminal of `Fd` `Settings`, in the foreground only (see
// above). Async-signal-safe: sigprocmask, tcsetattr.
TTry TryChange(TChangeSpan& Span, int Fd, const termios& Settings) {
  StopAsked = 0;
  LetTtou(Span);
  int Result = 0;
  do {
    Result = tcsetattr(Fd, TCSANOW, &Settings);
  } while (Result != 0 && errno == EINTR && StopAsked == 0);
  const int Error = errno;
  HoldTtou(Span);
  if (Result == 0) {
    if (StopAsked != 0) Span.StopAskedAfterAChange = true;
    return TTry::Made;
  }
  return Error == EINTR ? TTry::Refused : TTry::Failed;
}

// Stopped until the program is in the foreground of the terminal of `Fd`
// (see above); at once when it is there already. False when the terminal
// can no longer be waited for (gone, or the group orphaned since).
// Async-signal-safe: tcgetattr, sigaction, sigprocmask, tcsetattr.
bool WaitForForeground(const TChangeSpan& Span, int Fd) {
  termios Now{};
  if (tcgetattr(Fd, &Now) != 0) return false;
  if (Span.Noted) static_cast<void>(sigaction(SIGTTOU, &Span.Default, nullptr));
  LetTtou(Span);
  const bool Waited = ApplySettings(Fd, Now);
  HoldTtou(Span);
  if (Span.Noted) static_cast<void>(sigaction(SIGTTOU, &Span.Noting, nullptr));
  return Waited;
}

// Which of the terminals of `Settings` took the running settings.
struct TTaken {
  bool Input = false;
  bool Output = false;
};

// GiveRunningSettings inside its span.
TTaken ChangeBothTerminals(TChangeSpan& Span, const TTerminalSettings& Settings) {
  for (;;) {
    TTaken Taken;
    const TTry Input = TryChange(Span, Settings.Fd, Settings.Running);
    if (Input == TTry::Refused) {
      if (WaitForForeground(Span, Settings.Fd)) continue;
      return Taken;
    }
    Taken.Input = Input == TTry::Made;
    if (!Taken.Input || Settings.OutputChanged == 0) return Taken;
    const TTry Output = TryChange(Span, Settings.OutputFd, Settings.OutputRunning);
    if (Output != TTry::Refused) {
      Taken.Output = Output == TTry::Made;
      return Taken;
    }
    static_cast<void>(ApplySettings(Settings.Fd, Settings.Found));
    Taken.Input = false;  // as found again while the program waits
    if (!WaitForForeground(Span, Settings.OutputFd)) return Taken;
  }
}

// Gives the terminal of `Settings.Fd` its running settings and then, where
// `Settings.OutputChanged` is set, the output's own terminal its own, each
// as a job of its foreground (see above). The output's follows the
// input's: it is changed only once the input's terminal took them. When
// the output's is the controlling terminal and the input's another one,
// the input's has its found settings back while the program waits, as at
// a stop. Async-signal-safe.
TTaken GiveRunningSettings(const TTerminalSettings& Settings) {
  TChangeSpan Span;
  BeginChanges(Span);
  const TTaken Taken = ChangeBothTerminals(Span, Settings);
  EndChanges(Span);
  return Taken;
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
  if (Settings.OutputFd >= 0) Settings.OutputChanged = 1;
  // A change fails only when it changed nothing: then there is nothing to
  // put back, and the terminal stays as it was.
  const TTaken Taken = GiveRunningSettings(Settings);
  if (!Taken.Output) Settings.OutputChanged = 0;
  if (!Taken.Input) Settings.Changed = 0;
  return Taken.Input;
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

// Async-signal-safe: see GiveRunningSettings.
void ResumeRunningSettings(const TTerminalSettings& Settings) {
  if (Settings.Changed == 0) return;
  static_cast<void>(GiveRunningSettings(Settings));
}
