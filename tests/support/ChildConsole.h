// The console in a child process on a pseudo-terminal that the test holds,
// so that the test can signal it, stop it and continue it, and read the
// settings after the child is gone; and a shell of a session of its own
// that starts the console as a job, for the tests of job control.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>

/// The child's exit status when its output can no longer be written.
constexpr int WriteFailedStatus = 217;

struct ChildConsole {
  int Height = 24;  // of the pseudo-terminal, 80 columns wide
  int Master = -1;
  int Slave = -1;
  int Acks = -1;    // a byte from the child for each key it has handled
  int Output = -1;  // the console's output when not the pseudo-terminal
  int Input = -1;   // the console's input when not the pseudo-terminal
  // What an earlier program left on the pseudo-terminal, set before the
  // child starts.
  std::function<void(termios&)> Left;
  // Whether the child leads a session of its own, with the pseudo-terminal
  // as its controlling terminal, as a program that a terminal emulator
  // starts (`xterm -e`, `ssh -t`): its process group is orphaned, and the
  // system discards the stops of job control that it is sent.
  bool OwnSession = false;
  pid_t Pid = -1;
  bool Started = false;
  termios Before{};

  ChildConsole() = default;
  ChildConsole(const ChildConsole&) = delete;
  ChildConsole& operator=(const ChildConsole&) = delete;
  ~ChildConsole();

  /// Starts a child that runs `Prepare`, takes over the pseudo-terminal with
  /// the console (its output on `Output` when set), hides the cursor, as the
  /// program does, and then waits for keys: on a 'w' it writes, on an 'n'
  /// it goes to the next row (WriteLn), on a 'c' it clears the screen, on an
  /// 'f' it writes without end (until the terminal takes no more), on a 'q' it
  /// ends the console and exits with 0; a write that fails ends it as the
  /// program ends, the settings put back, with 217. The child is a process group of its
  /// own, whose parent is outside it, so that a stop signal stops it (but
  /// with OwnSession).
  /// Returns once the console in the child is set up: true. False when no
  /// child runs, the test then failed, or skipped where no pseudo-terminal
  /// can be opened; it must end, having no child to signal.
  [[nodiscard]] bool Start(const std::function<void()>& Prepare);

  /// Types `Keys` at the child; returns once it has handled each of them,
  /// its output for them written to the terminal: true; false when it has
  /// not within 5 s each.
  [[nodiscard]] bool Type(std::string_view Keys) const;

  /// The child's wait status once it has ended (or, with `Stopped`, once it
  /// has stopped), looked for every millisecond; a child still running
  /// after 5 s is a failure, -1, and the fixture kills it at its end.
  int Wait(bool Stopped = false);

  /// Once the child has ended: the rest of what it wrote, read to the end,
  /// which comes once the test's own descriptor of the terminal is closed
  /// too. The settings cannot be read after this.
  std::string Rest();

  /// Whether the terminal's settings are those from before the child.
  bool SettingsAsBefore() const;

  /// Whether the settings become other than those from before (raw)
  /// within 2 s, looked at every tenth of a millisecond.
  bool BecomesRaw() const;

  /// What the child wrote to the pseudo-terminal so far, once no more has
  /// come for `QuietMs`, or as soon as it holds `Until` (when not empty):
  /// the bytes it writes last before a stop, or after a continue.
  std::string Screen(int QuietMs = 100, std::string_view Until = {}) const;

private:
  void StartChild(const std::function<void()>& Prepare);
  // The child's side of Start: never returns.
  [[noreturn]] void RunChild(const std::function<void()>& Prepare, const int (&Ready)[2]) const;
};

/// How the shell of StartJobAsAShellDoes starts its job.
struct TJobStart {
  bool Foreground = true;    // given the terminal before it starts the console
  bool TtouIgnored = false;  // SIGTTOU ignored in the job, as `trap '' TTOU` leaves it
  int Output = -1;           // the console's output when not the pseudo-terminal
};

/// In a child of the test: makes it a shell of a session of its own with
/// the pseudo-terminal `Slave` as its terminal, which starts a job of its
/// own and returns the job's pid: with `How.Foreground`, once it has given
/// the job the foreground, the job has taken the terminal over with the
/// console and has written "drawn"; else at once, the job started in the
/// background. `Start` gets
/// the settings from before. As a shell, it ignores SIGTTOU, so that it can
/// take the terminal back. Once the console has taken the terminal over,
/// the job writes "drawn" and waits for signals; should the test fail to
/// end it, it ends itself by SIGALRM after 20 s. Exits with 10 to 15 when
/// it cannot.
pid_t StartJobAsAShellDoes(int Slave, termios& Start, const TJobStart& How = {});
