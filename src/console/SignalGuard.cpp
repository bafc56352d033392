#include "console/SignalGuard.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ctime>

#include "console/Csi.h"
#include "console/TerminalMode.h"

namespace {

// The signals whose default action ends the program, besides the real-time
// signals, which end it too. Each first puts back the terminal settings
// found at start, then ends the program as it would have ended without the
// console.
constexpr int FatalSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
// Everything a handler reads or writes. What a handler may do with it:
// only async-signal-safe calls (sigaction, sigprocmask, sigpending, raise,
// tcgetpgrp, getpgrp, tcgetattr, tcsetattr, poll, write, _exit), each write
// one try that never waits, and errno as it found it. Who writes what:
// OutputFd, the signal sets and the handlers' tables only while no handler
// is installed; CursorHidden and LeaveRow only the console (NoteCursorHidden,
// NoteRowBelowDrawn), one store each, and the handlers only read them;
// ScreenDisturbed and KeyboardDisturbed only the handlers set, and only
// their own reader clears (TakeDisturbance), one store each. The
// terminal's settings are read through TerminalSettings(), whose record
// says when they are written.
struct TSignalGuard {
  int OutputFd = -1;
  volatile sig_atomic_t CursorHidden = 0;
  // Where an end by a signal leaves the cursor: the row below what was
  // drawn, or, when that is past the bottom row, minus the bottom row (the
  // screen scrolls there); 0 until the screen has said. One store each.
  volatile sig_atomic_t LeaveRow = 0;
  // One flag for each reader, both set at a disturbance, each cleared by
  // its own reader when it takes it.
  volatile sig_atomic_t ScreenDisturbed = 0;
  volatile sig_atomic_t KeyboardDisturbed = 0;
  sigset_t Guarded{};  // every signal with a handler of the guard
  sigset_t Jobs{};     // those of them in JobSignals
  bool Installed[NSIG] = {};
  struct sigaction Before[NSIG] = {};
};

TSignalGuard Guard;

// For the handlers: bytes straight to the output, in one try that never
// waits, and only in the foreground (in the background the screen is
// another job's). A terminal that takes no bytes now (its reader stalled,
// its output held) gets none: a stop must not wait for a reader.
void WriteOnce(const char* Bytes, std::size_t Length) {
  if (!InForeground(TerminalSettings())) return;
  pollfd Room{Guard.OutputFd, POLLOUT, 0};
  if (poll(&Room, 1, 0) != 1 || (Room.revents & POLLOUT) == 0) return;
  const ssize_t Written = write(Guard.OutputFd, Bytes, Length);
  static_cast<void>(Written);
}

// The sequence, once the console has hidden the cursor.
void WriteCursorSequenceIfHidden(const char (&Sequence)[sizeof HideCursorSequence]) {
  if (Guard.CursorHidden != 0) WriteOnce(Sequence, sizeof Sequence);
}

// The screen may hold anything now: the next clear clears all of it, and a
// reader that waits shows its window again.
void NoteDisturbance() {
  Guard.ScreenDisturbed = 1;
  Guard.KeyboardDisturbed = 1;
}

// After a stop, or a continue from one: the settings taken over and the
// cursor hidden again, and the screen taken as changed by whatever ran
// meanwhile. In the background the program stops in ResumeRunningSettings
// until it is in the foreground. Async-signal-safe: see
// ResumeRunningSettings; write.
void ResumeConsole() {
  const TTerminalSettings& Settings = TerminalSettings();
  if (Settings.Changed == 0) return;
  ResumeRunningSettings(Settings);
  WriteCursorSequenceIfHidden(HideCursorSequence);
  NoteDisturbance();
}

// Leaves the cursor at column 1 of the row below what was drawn, as the
// normal end does, so that what comes next (a shell's report of the
// signal, its prompt) starts on a row of its own.
void LeaveCursorBelow() {
  const int Row = Guard.LeaveRow;
  if (Row == 0) return;
  char Bytes[MaxCsiLength + 2];
  int Length = FormatCsi(Bytes, Row > 0 ? Row : -Row, 1, 'H');
  if (Row < 0) {
    Bytes[Length++] = '\x1b';  // Index on the bottom row: the screen scrolls
    Bytes[Length++] = 'D';
  }
  WriteOnce(Bytes, static_cast<std::size_t>(Length));
}

// Gives `Signal` its default action; the action it had goes to `Before`
// when that is given.
void SetDefaultAction(int Signal, struct sigaction* Before) {
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  static_cast<void>(sigaction(Signal, &Default, Before));
}

// Blocks (SIG_BLOCK) or unblocks (SIG_UNBLOCK) `Signal` alone.
void MaskOne(int How, int Signal) {
  sigset_t Only;
  sigemptyset(&Only);
  sigaddset(&Only, Signal);
  static_cast<void>(sigprocmask(How, &Only, nullptr));
}

// Runs `Act` with the signals of `Held` blocked as well, handing it the
// mask as it was before (nullptr when they could not be blocked), then puts
// that mask back, errno as `Act` left it.
template <typename TAct>
void WithSignalsHeld(const sigset_t& Held, TAct Act) {
  sigset_t Before;
  const bool Blocked = sigprocmask(SIG_BLOCK, &Held, &Before) == 0;
  Act(Blocked ? &Before : nullptr);
  if (!Blocked) return;
  const int Error = errno;
  static_cast<void>(sigprocmask(SIG_SETMASK, &Before, nullptr));
  errno = Error;
}

// Leaves the cursor below what was drawn and puts back the settings found
// at start, if they were changed, and ends the program by `Signal`, with
// its default action.
[[noreturn]] void EndBySignal(int Signal) {
  LeaveCursorBelow();
  RestoreFoundSettings(TerminalSettings());
  SetDefaultAction(Signal, nullptr);
  MaskOne(SIG_UNBLOCK, Signal);
  static_cast<void>(raise(Signal));
  // Only a signal whose default action does not end the program comes
  // back here; the program ends all the same, as a shell reports a death
  // by that signal.
  _exit(128 + Signal);
}

void OnFatalSignal(int Signal) { EndBySignal(Signal); }

// Stops the program by the default action of `Signal` (SIGTSTP, SIGTTIN or
// SIGTTOU) with the settings found at start and the cursor shown for the
// shell, and resumes the
// console when it continues. The stop is asked for first, held back by the
// handler's mask until the settings are back: a continue that comes
// meanwhile discards it, as it discards any stop not yet made, and the
// program goes on; one that came before it is seen pending, and no stop is
// asked for. A stop that the system discards (an orphaned process group)
// resumes the console at once too.
void OnStop(int Signal) {
  const int SavedErrno = errno;
  struct sigaction Mine {};
  SetDefaultAction(Signal, &Mine);
  sigset_t Pending;
  const bool ContinuedAlready = sigpending(&Pending) == 0 && sigismember(&Pending, SIGCONT) == 1;
  if (!ContinuedAlready) static_cast<void>(raise(Signal));
  RestoreFoundSettings(TerminalSettings());
  WriteCursorSequenceIfHidden(ShowCursorSequence);
  MaskOne(SIG_UNBLOCK, Signal);  // stops here; returns once the program continues
  MaskOne(SIG_BLOCK, Signal);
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

void OnResize(int /*Signal*/) { NoteDisturbance(); }

using THandler = void (*)(int);

// The signals of job control and of a size change, each with its handler
// and whether it records a disturbance (and so ends the menu's wait).
// SIGTTIN and SIGTTOU stop the program as SIGTSTP does, whoever sends
// them: the terminal, to a background job that reads or changes its
// settings, or someone else.
struct TJobSignal {
  THandler Handler;
  int Signal;
  bool Disturbs;
};
const TJobSignal JobSignals[] = {{OnStop, SIGTSTP, false},
                                 {OnStop, SIGTTIN, false},
                                 {OnStop, SIGTTOU, false},
                                 {OnContinue, SIGCONT, true},
                                 {OnResize, SIGWINCH, true}};

const TJobSignal* JobSignalOf(int Signal) {
  for (const TJobSignal& Job : JobSignals)
    if (Job.Signal == Signal) return &Job;
  return nullptr;
}

bool IsJobSignal(int Signal) { return JobSignalOf(Signal) != nullptr; }

// The handler of a guarded signal.
THandler HandlerFor(int Signal) {
  const TJobSignal* Job = JobSignalOf(Signal);
  return Job != nullptr ? Job->Handler : OnFatalSignal;
}

// Takes the signal into the guard when its action is still the default:
// a signal ignored when the program started (nohup, a background job)
// stays ignored, and a handler set before the console (a sanitizer's
// crash handler) stays in place.
void Choose(int Signal) {
  struct sigaction Before {};
  if (sigaction(Signal, nullptr, &Before) != 0 || Before.sa_handler != SIG_DFL) return;
  Guard.Before[Signal] = Before;
  Guard.Installed[Signal] = true;
  sigaddset(&Guard.Guarded, Signal);
  if (IsJobSignal(Signal)) sigaddset(&Guard.Jobs, Signal);
}

// Puts back what each guarded signal did before SignalGuardStart. A
// handler that cannot be removed stays, which is harmless: it restores
// nothing once the settings are back.
void RemoveHandlers() {
  for (int Signal = 1; Signal < NSIG; ++Signal) {
    if (Guard.Installed[Signal] && sigaction(Signal, &Guard.Before[Signal], nullptr) == 0)
      Guard.Installed[Signal] = false;
  }
}

}  // namespace

void SignalGuardStart(int OutputFd) {
  // Anew: ConsoleInit has ended any earlier console, and with it the guard.
  Guard = TSignalGuard{};
  Guard.OutputFd = OutputFd;
  sigemptyset(&Guard.Guarded);
  sigemptyset(&Guard.Jobs);
  for (int Signal : FatalSignals) Choose(Signal);
  for (int Signal = SIGRTMIN; Signal <= SIGRTMAX; ++Signal) Choose(Signal);
  for (const TJobSignal& Job : JobSignals) Choose(Job.Signal);
  // A handler that ends the program runs with every guarded signal
  // blocked, so that nothing interrupts it. One of job control blocks only
  // the others of its kind: it may stop the program inside it, and a
  // signal that is to end the program must end it there too. SIGTTIN and
  // SIGTTOU it leaves through (each handler blocks its own signal anyway),
  // so that a stop asked for while another handler runs stops the program
  // there; taking the terminal over again lets SIGTTOU through for its
  // change whatever the mask (ResumeRunningSettings).
  sigset_t JobMask = Guard.Jobs;
  sigdelset(&JobMask, SIGTTIN);
  sigdelset(&JobMask, SIGTTOU);
  struct sigaction Action {};
  Action.sa_flags = SA_RESTART;
  for (int Signal = 1; Signal < NSIG; ++Signal) {
    if (!Guard.Installed[Signal]) continue;
    Action.sa_handler = HandlerFor(Signal);
    Action.sa_mask = IsJobSignal(Signal) ? JobMask : Guard.Guarded;
    // Refused only for a signal that cannot be caught: it then keeps its
    // action, and putting that back later is harmless.
    static_cast<void>(sigaction(Signal, &Action, nullptr));
  }
}

void SignalGuardEnd() {
  // The guarded signals wait while the settings go back and the guard
  // goes, so that a continue in between cannot take the terminal over
  // again; one that ends the program then finds them restored already.
  const sigset_t Held = Guard.Guarded;
  WithSignalsHeld(Held, [](const sigset_t*) {
    TerminalModeEnd();
    RemoveHandlers();
    sigemptyset(&Guard.Guarded);
    sigemptyset(&Guard.Jobs);
  });
}

void NoteCursorHidden() { Guard.CursorHidden = 1; }

void NoteRowBelowDrawn(int Row, int Height) { Guard.LeaveRow = Row <= Height ? Row : -Height; }

bool TakeDisturbance(TDisturbanceReader Reader) {
  volatile sig_atomic_t& Flag =
      Reader == TDisturbanceReader::Screen ? Guard.ScreenDisturbed : Guard.KeyboardDisturbed;
  if (Flag == 0) return false;
  Flag = 0;
  return true;
}

int PollUnlessDisturbed(pollfd& Input, int TimeoutMs, bool& Woken) {
  Woken = false;
  // The signals that record a disturbance are held from the look at the
  // record to the wait, and let through only inside it (ppoll sets the
  // mask as it was before for the wait alone), so that one that comes
  // just before the wait ends it instead of waiting for the next key. One
  // that ends the wait is reported by the next call, after the keys that
  // came meanwhile: a disturbance found before the wait takes only what
  // the input holds now.
  sigset_t Wakes;
  sigemptyset(&Wakes);
  for (const TJobSignal& Job : JobSignals)
    if (Job.Disturbs && Guard.Installed[Job.Signal]) sigaddset(&Wakes, Job.Signal);
  if (sigisemptyset(&Wakes) == 1) return poll(&Input, 1, TimeoutMs);
  int Ready = 0;
  WithSignalsHeld(Wakes, [&](const sigset_t* Before) {
    if (Before == nullptr) {
      Ready = poll(&Input, 1, TimeoutMs);
    } else if (TakeDisturbance(TDisturbanceReader::Keyboard)) {
      Woken = true;
      Ready = poll(&Input, 1, 0);
    } else {
      const timespec Limit{TimeoutMs / 1000, static_cast<long>(TimeoutMs % 1000) * 1000000};
      Ready = ppoll(&Input, 1, TimeoutMs < 0 ? nullptr : &Limit, Before);
    }
  });
  return Ready;
}
