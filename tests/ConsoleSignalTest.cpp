// The terminal settings on the ways out that a signal from outside takes.
// Each case runs the console in a child process on a pseudo-terminal that
// the test holds, so the test can read the settings after the child is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "Errors.h"
#include "console/Console.h"
#include "support/ScreenReader.h"
#include "support/TestTerminal.h"

namespace {

bool SameSettings(const termios& A, const termios& B) {
  return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag &&
         A.c_lflag == B.c_lflag && std::memcmp(A.c_cc, B.c_cc, sizeof A.c_cc) == 0;
}

// Whether `Signal` has a handler in this process, set before any console:
// a sanitizer's crash handler, which the console leaves in place.
bool HandledAlready(int Signal) {
  struct sigaction Now {};
  return sigaction(Signal, nullptr, &Now) == 0 && Now.sa_handler != SIG_DFL && Now.sa_handler != SIG_IGN;
}

// kill for a child that fork gave this test. A pid below 1 is refused, with
// a failure: kill would take 0 for this process group and -1 for every
// process the test may signal.
int SignalChild(pid_t Pid, int Signal) {
  if (Pid <= 0) {
    ADD_FAILURE() << "no child to signal: pid " << Pid;
    errno = ESRCH;
    return -1;
  }
  return kill(Pid, Signal);
}

// Waits up to `Ms` milliseconds for the child `Pid` to end; returns whether
// it did, its wait status in `Status`.
bool EndsWithin(pid_t Pid, int Ms, int& Status) {
  for (int Waited = 0; Waited < Ms; Waited += 10) {
    const pid_t Done = waitpid(Pid, &Status, WNOHANG);
    if (Done != 0) return Done == Pid;
    usleep(10000);
  }
  return false;
}

// Why no pseudo-terminal can be opened (a build chroot without /dev/pts),
// from the errno that openpty left; for a test's skip.
std::string NoPseudoTerminal(int Error) {
  return std::string("skipped: no pseudo-terminal can be opened here (") + std::strerror(Error) + ")";
}

// The child's exit status when its output can no longer be written.
constexpr int WriteFailedStatus = 217;

// What the console sends to show and to hide the terminal's cursor.
constexpr std::string_view CursorShown = "\x1b[?25h";
constexpr std::string_view CursorHidden = "\x1b[?25l";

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

  ~ChildConsole() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    for (int Fd : {Master, Slave, Output, Input, Acks})
      if (Fd >= 0) close(Fd);
  }

  // Starts a child that runs `Prepare`, takes over the pseudo-terminal with
  // the console (its output on `Output` when set), hides the cursor, as the
  // program does, and then waits for keys: on a 'w' it writes, on an 'n'
  // it goes to the next row (WriteLn), on a 'c' it clears the screen, on an
  // 'f' it writes without end (until the terminal takes no more), on a 'q' it
  // ends the console and exits with 0; a write that fails ends it as the
  // program ends, the settings put back, with 217. The child is a process group of its
  // own, whose parent is outside it, so that a stop signal stops it (but
  // with OwnSession).
  // Returns once the console in the child is set up: true. False when no
  // child runs, the test then failed, or skipped where no pseudo-terminal
  // can be opened; it must end, having no child to signal.
  [[nodiscard]] bool Start(const std::function<void()>& Prepare) {
    StartChild(Prepare);
    return Started && Pid > 0;
  }

  void StartChild(const std::function<void()>& Prepare) {
    if (!OpenSizedPty(80, Height, Master, Slave)) GTEST_SKIP() << NoPseudoTerminal(errno);
    ASSERT_EQ(tcgetattr(Slave, &Before), 0);
    if (Left) Left(Before);
    ASSERT_EQ(tcsetattr(Slave, TCSANOW, &Before), 0);
    ASSERT_EQ(tcgetattr(Slave, &Before), 0);  // as the terminal took them
    int Ready[2];
    ASSERT_EQ(pipe(Ready), 0);
    Pid = fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      rlimit NoCore{0, 0};
      if (setrlimit(RLIMIT_CORE, &NoCore) != 0) _exit(4);  // SIGQUIT would dump a core
      close(Ready[0]);
      if (OwnSession ? setsid() < 0 || ioctl(Slave, TIOCSCTTY, 0) != 0 : setpgid(0, 0) != 0) _exit(5);
      // Whatever the test runner ignores, the child starts from the defaults.
      for (int Signal = 1; Signal < NSIG; ++Signal) {
        struct sigaction Now {};
        if (sigaction(Signal, nullptr, &Now) == 0 && Now.sa_handler == SIG_IGN) signal(Signal, SIG_DFL);
      }
      Prepare();
      ConsoleInit(Input >= 0 ? Input : Slave, Output >= 0 ? Output : Slave);
      CursorOff();
      if (write(Ready[1], "r", 1) != 1) _exit(3);
      try {
        while (WaitForKey()) {
          char Key = ReadKey();
          if (Key == 'q') break;
          if (Key == 'w') WriteText("written");
          if (Key == 'n') WriteLn();
          if (Key == 'c') ClrScr();
          if (Key == 'f')
            for (;;) WriteText("filling a terminal that nobody reads ");
          if (write(Ready[1], "k", 1) != 1) _exit(7);
        }
        ConsoleDone();
      } catch (const EInOutError& Failure) {
        // As the program's way out after a failure: the settings back, 217.
        ConsoleRestore();
        _exit(Failure.Failure() == TInOutFailure::WriteFailed ? WriteFailedStatus : 6);
      }
      _exit(0);
    }
    close(Ready[1]);
    Acks = Ready[0];
    char Byte;
    ASSERT_EQ(read(Acks, &Byte, 1), 1);
    Started = true;
  }

  // Types `Keys` at the child; returns once it has handled each of them,
  // its output for them written to the terminal: true; false when it has
  // not within 5 s each.
  [[nodiscard]] bool Type(std::string_view Keys) const {
    if (write(Master, Keys.data(), Keys.size()) != static_cast<ssize_t>(Keys.size())) return false;
    for (size_t Handled = 0; Handled < Keys.size(); ++Handled) {
      pollfd Ack{Acks, POLLIN, 0};
      char Byte;
      if (poll(&Ack, 1, 5000) != 1 || read(Acks, &Byte, 1) != 1) return false;
    }
    return true;
  }

  // The child's wait status once it has ended (or, with `Stopped`, once it
  // has stopped), looked for every millisecond; a child still running
  // after 5 s is killed.
  int Wait(bool Stopped = false) {
    int Status = 0;
    if (Pid <= 0) {  // waitpid would take -1 for any child
      ADD_FAILURE() << "no child to wait for";
      return -1;
    }
    for (int Tries = 0; Tries < 5000; ++Tries) {
      pid_t Done = waitpid(Pid, &Status, WNOHANG | (Stopped ? WUNTRACED : 0));
      if (Done == Pid) {
        if (!WIFSTOPPED(Status)) Pid = -1;
        return Status;
      }
      if (Done < 0) break;
      usleep(1000);
    }
    ADD_FAILURE() << "the child did not end";
    return -1;
  }

  // Once the child has ended: the rest of what it wrote, read to the end,
  // which comes once the test's own descriptor of the terminal is closed
  // too. The settings cannot be read after this.
  std::string Rest() {
    if (Slave >= 0) close(Slave);
    Slave = -1;
    std::string Bytes;
    char Buffer[4096];
    for (;;) {
      pollfd Wait{Master, POLLIN, 0};
      if (poll(&Wait, 1, 5000) <= 0) return Bytes;
      const ssize_t Count = read(Master, Buffer, sizeof Buffer);
      if (Count <= 0) return Bytes;
      Bytes.append(Buffer, static_cast<size_t>(Count));
    }
  }

  bool SettingsAsBefore() const {
    termios Now{};
    return tcgetattr(Slave, &Now) == 0 && SameSettings(Now, Before);
  }

  // Whether the settings become other than those from before (raw)
  // within 2 s, looked at every millisecond.
  bool BecomesRaw() const {
    for (int Tries = 0; Tries < 20000; ++Tries) {
      if (!SettingsAsBefore()) return true;
      usleep(100);
    }
    return false;
  }

  // What the child wrote to the pseudo-terminal so far, once no more has
  // come for `QuietMs`, or as soon as it holds `Until` (when not empty):
  // the bytes it writes last before a stop, or after a continue.
  std::string Screen(int QuietMs = 100, std::string_view Until = {}) const {
    std::string Bytes;
    char Buffer[4096];
    for (;;) {
      if (!Until.empty() && Bytes.find(Until) != std::string::npos) return Bytes;
      pollfd Wait{Master, POLLIN, 0};
      if (poll(&Wait, 1, QuietMs) <= 0) return Bytes;
      ssize_t Count = read(Master, Buffer, sizeof Buffer);
      if (Count <= 0) return Bytes;
      Bytes.append(Buffer, static_cast<size_t>(Count));
    }
  }
};

// How the shell of StartJobAsAShellDoes starts its job.
struct TJobStart {
  bool Foreground = true;    // given the terminal before it starts the console
  bool TtouIgnored = false;  // SIGTTOU ignored in the job, as `trap '' TTOU` leaves it
  int Output = -1;           // the console's output when not the pseudo-terminal
};

// In a child of the test: makes it a shell of a session of its own with
// the pseudo-terminal `Slave` as its terminal, which starts a job of its
// own and returns the job's pid: with `How.Foreground`, once it has given
// the job the foreground and the job has taken the terminal over with the
// console; else at once, the job started in the background. `Start` gets
// the settings from before. As a shell, it ignores SIGTTOU, so that it can
// take the terminal back. Once the console has taken the terminal over,
// the job writes "drawn" and waits for signals; should the test fail to
// end it, it ends itself by SIGALRM after 20 s. Exits with 10 to 15 when
// it cannot.
pid_t StartJobAsAShellDoes(int Slave, termios& Start, const TJobStart& How = {}) {
  if (setsid() < 0 || ioctl(Slave, TIOCSCTTY, 0) != 0) _exit(10);
  signal(SIGTTOU, SIG_IGN);
  int Go[2];
  if (pipe(Go) != 0) _exit(11);
  const pid_t Job = fork();
  if (Job == 0) {
    close(Go[1]);
    signal(SIGTTOU, SIG_DFL);
    for (int Signal = 1; Signal < NSIG; ++Signal) {
      struct sigaction Now {};
      if (sigaction(Signal, nullptr, &Now) == 0 && Now.sa_handler == SIG_IGN) signal(Signal, SIG_DFL);
    }
    if (How.TtouIgnored) signal(SIGTTOU, SIG_IGN);
    char Byte;
    if (setpgid(0, 0) != 0 || read(Go[0], &Byte, 1) != 1) _exit(12);  // in the foreground now, if so started
    alarm(20);
    ConsoleInit(Slave, How.Output >= 0 ? How.Output : Slave);
    close(Go[0]);
    WriteText("drawn");
    for (;;) pause();
  }
  close(Go[0]);
  setpgid(Job, Job);
  if (tcgetattr(Slave, &Start) != 0 || (How.Foreground && tcsetpgrp(Slave, Job) != 0) ||
      write(Go[1], "g", 1) != 1)
    _exit(14);
  close(Go[1]);
  if (!How.Foreground) return Job;
  termios Seen{};
  for (int Tries = 0; Tries < 500; ++Tries) {
    tcgetattr(Slave, &Seen);
    if (Seen.c_lflag != Start.c_lflag) return Job;
    usleep(10000);
  }
  _exit(15);
}

// In the shell of StartJobAsAShellDoes: whether `Job` stops by SIGTTOU
// within 2 s.
bool StopsByTtou(pid_t Job) {
  int Status = 0;
  for (int Tries = 0; Tries < 200; ++Tries) {
    const pid_t Done = waitpid(Job, &Status, WUNTRACED | WNOHANG);
    if (Done == Job) return WIFSTOPPED(Status) && WSTOPSIG(Status) == SIGTTOU;
    if (Done < 0) return false;
    usleep(10000);
  }
  return false;
}

// In the shell: whether the terminal `Slave` runs with settings other than
// `Start` (the job's raw ones) within 2 s.
bool BecomesOtherThan(int Slave, const termios& Start) {
  termios Now{};
  for (int Tries = 0; Tries < 200; ++Tries) {
    if (tcgetattr(Slave, &Now) == 0 && !SameSettings(Now, Start)) return true;
    usleep(10000);
  }
  return false;
}

// In the shell: whether the terminal whose master is `Master` shows `Text`
// within 2 s; what comes is read meanwhile.
bool MasterShows(int Master, std::string_view Text) {
  std::string Bytes;
  char Buffer[512];
  for (int Waited = 0; Waited < 2000 && Bytes.find(Text) == std::string::npos; Waited += 10) {
    pollfd Wait{Master, POLLIN, 0};
    if (poll(&Wait, 1, 10) != 1) continue;
    const ssize_t Count = read(Master, Buffer, sizeof Buffer);
    if (Count <= 0) return false;
    Bytes.append(Buffer, static_cast<size_t>(Count));
  }
  return Bytes.find(Text) != std::string::npos;
}

// In the shell: whether the terminal whose master is `Master` holds
// nothing written to it (by a job that is stopped now, say).
bool MasterIsQuiet(int Master) {
  pollfd Wait{Master, POLLIN, 0};
  return poll(&Wait, 1, 0) == 0;
}

}  // namespace

TEST(ConsoleSignals, EachRestoresTheSettingsAndThenEndsTheProgramAsItWould) {
  // Every signal whose default action ends a program; the child's parent
  // is this test, not a shell that would tidy the terminal after it.
  const int Fatal[] = {SIGHUP,    SIGINT,   SIGQUIT,      SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                       SIGFPE,    SIGUSR1,  SIGSEGV,      SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,
                       SIGSTKFLT, SIGXCPU,  SIGXFSZ,      SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
                       SIGSYS,    SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  for (int Signal : Fatal) {
    SCOPED_TRACE(strsignal(Signal));
    if (HandledAlready(Signal)) continue;  // the sanitizers' own crash handler
    ChildConsole Child;
    if (!Child.Start([] {})) return;
    ASSERT_FALSE(Child.SettingsAsBefore()) << "the console made the keyboard raw";
    ScreenReader Screen(80, 24);
    ASSERT_EQ(write(Child.Master, "w", 1), 1);
    Screen.Feed(Child.Screen(5000, "written"));
    const int Sent = SignalChild(Child.Pid, Signal);
    if (Sent != 0 && errno == EINVAL) {
      // A signal that this system cannot deliver at all: qemu-user keeps
      // the last real-time signals for itself. The others are sent.
      std::printf("skipped: %s, which this system refuses to send (EINVAL)\n", strsignal(Signal));
      continue;
    }
    ASSERT_EQ(Sent, 0) << std::strerror(errno);
    int Status = Child.Wait();
    ASSERT_TRUE(WIFSIGNALED(Status)) << "status " << Status;
    EXPECT_EQ(WTERMSIG(Status), Signal);
    EXPECT_TRUE(Child.SettingsAsBefore());
    // What the shell writes next (its report of the signal, its prompt)
    // starts on the row below what was drawn.
    Screen.Feed(Child.Screen(0));
    EXPECT_EQ(Screen.CursorX(), 1);
    EXPECT_EQ(Screen.CursorY(), 2);
  }
}

// Ended by a signal, the program leaves the cursor at column 1 of the row
// below what was drawn, as its normal end does, so that the shell's lines
// start on a row of their own: on the bottom row, scrolling the screen one
// row, only when what was drawn reaches that row. After a clear nothing is
// drawn: the cursor goes to row 1.
TEST(ConsoleSignals, EndedBySignalTheCursorStandsBelowWhatWasDrawn) {
  struct Case {
    const char* Name;
    int Height;
    const char* Keys;  // typed at the child (see ChildConsole::Start)
    int WantY;
    int WantScrolls;
  };
  const Case Cases[] = {
      {"a row drawn", 24, "w", 2, 0},
      {"down to the row above the bottom", 12, "cnnnnnnnnnnw", 12, 0},
      {"down to the bottom row", 12, "cnnnnnnnnnnnw", 12, 1},
      {"a clear after drawing on the bottom row", 12, "cnnnnnnnnnnnwc", 1, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ChildConsole Child;
    Child.Height = C.Height;
    if (!Child.Start([] {})) return;
    ASSERT_TRUE(Child.Type(C.Keys));
    ASSERT_EQ(SignalChild(Child.Pid, SIGTERM), 0);
    const int Status = Child.Wait();
    ASSERT_TRUE(WIFSIGNALED(Status)) << "status " << Status;
    ScreenReader Screen(80, C.Height);
    Screen.Feed(Child.Rest());
    EXPECT_EQ(Screen.CursorX(), 1);
    EXPECT_EQ(Screen.CursorY(), C.WantY);
    EXPECT_EQ(Screen.Scrolls(), C.WantScrolls);
  }
}

TEST(ConsoleSignals, StoppedWithTheFoundSettingsAndRawAgainAfterContinue) {
  struct Case {
    int Stop;
    bool SettingsBackWhileStopped;  // SIGSTOP cannot be caught
  };
  for (const Case& C :
       {Case{SIGTSTP, true}, Case{SIGTTIN, true}, Case{SIGTTOU, true}, Case{SIGSTOP, false}}) {
    SCOPED_TRACE(strsignal(C.Stop));
    ChildConsole Child;
    if (!Child.Start([] {})) return;
    Child.Screen(100, CursorHidden);
    // Twice: the guard is in place again after the first stop.
    for (int Round = 1; Round <= 2; ++Round) {
      SCOPED_TRACE(Round);
      ASSERT_EQ(SignalChild(Child.Pid, C.Stop), 0);
      int Status = Child.Wait(true);
      ASSERT_TRUE(WIFSTOPPED(Status)) << "status " << Status;
      EXPECT_EQ(Child.SettingsAsBefore(), C.SettingsBackWhileStopped);
      // The shell's prompt gets its cursor back while the program is stopped.
      EXPECT_EQ(Child.Screen(100, CursorShown).find(CursorShown) != std::string::npos,
                C.SettingsBackWhileStopped);
      // What a shell does while the job is stopped.
      ASSERT_EQ(tcsetattr(Child.Slave, TCSANOW, &Child.Before), 0);
      ASSERT_EQ(SignalChild(Child.Pid, SIGCONT), 0);
      EXPECT_TRUE(Child.BecomesRaw());
      EXPECT_NE(Child.Screen(100, CursorHidden).find(CursorHidden), std::string::npos)
          << "the cursor hidden again";
    }
    // Keys come one by one again, without Enter.
    ASSERT_EQ(write(Child.Master, "q", 1), 1);
    int Status = Child.Wait();
    ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
    EXPECT_EQ(WEXITSTATUS(Status), 0);
    EXPECT_TRUE(Child.SettingsAsBefore());
  }
}

// A program that leads a session of its own (the one that `xterm -e` or
// `ssh -t` starts) is an orphaned process group: the system discards the
// stops that it is sent. Each puts the settings back and shows the cursor
// all the same, and then the console goes on at once: raw again, the
// cursor hidden again, a key read without Enter.
TEST(ConsoleSignals, StopThatTheSystemDiscardsGoesOnAtOnce) {
  for (const int Stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(Stop));
    ChildConsole Child;
    Child.OwnSession = true;
    if (!Child.Start([] {})) return;
    Child.Screen(100, CursorHidden);
    ASSERT_EQ(SignalChild(Child.Pid, Stop), 0);
    std::string Bytes = Child.Screen(2000, CursorShown);
    const size_t Shown = Bytes.find(CursorShown);
    ASSERT_NE(Shown, std::string::npos) << "no stop handled";
    if (Bytes.find(CursorHidden, Shown) == std::string::npos) Bytes += Child.Screen(2000, CursorHidden);
    EXPECT_NE(Bytes.find(CursorHidden, Shown), std::string::npos) << "the cursor not hidden again";
    ASSERT_EQ(write(Child.Master, "w", 1), 1);
    EXPECT_NE(Child.Screen(2000, "written").find("written"), std::string::npos) << "the key not read";
    int Status = 0;
    EXPECT_EQ(waitpid(Child.Pid, &Status, WNOHANG | WUNTRACED), 0) << "status " << Status;
    ASSERT_EQ(write(Child.Master, "q", 1), 1);
    Status = Child.Wait();
    ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
    EXPECT_EQ(WEXITSTATUS(Status), 0);
    EXPECT_TRUE(Child.SettingsAsBefore());
  }
}

// Settings that an earlier program left and that the console runs without
// (a read waits for five bytes or three tenths of a second; no hang-up on
// the last close, no modem control), which a pseudo-terminal's defaults
// would hide: the input's characters and control flags come back whole on
// every way out.
TEST(ConsoleSignals, UnusualSettingsComeBackWholeOnEveryWayOut) {
  enum class TWayOut : uint8_t { Done, EndedBySignal, Stopped };
  struct Case {
    const char* Name;
    TWayOut Way;
  };
  for (const Case& C : {Case{"ConsoleDone", TWayOut::Done}, Case{"SIGTERM", TWayOut::EndedBySignal},
                        Case{"stopped by SIGTSTP", TWayOut::Stopped}}) {
    SCOPED_TRACE(C.Name);
    ChildConsole Child;
    Child.Left = [](termios& Settings) {
      Settings.c_cc[VMIN] = 5;
      Settings.c_cc[VTIME] = 3;
      Settings.c_cflag ^= HUPCL;
      Settings.c_cflag ^= CLOCAL;
    };
    if (!Child.Start([] {})) return;
    ASSERT_EQ(Child.Before.c_cc[VMIN], 5);
    ASSERT_EQ(Child.Before.c_cc[VTIME], 3);
    ASSERT_FALSE(Child.SettingsAsBefore()) << "the console made the keyboard raw";
    int Status = 0;
    switch (C.Way) {
      case TWayOut::Done:
        ASSERT_EQ(write(Child.Master, "q", 1), 1);
        Status = Child.Wait();
        ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
        break;
      case TWayOut::EndedBySignal:
        ASSERT_EQ(SignalChild(Child.Pid, SIGTERM), 0);
        Status = Child.Wait();
        ASSERT_TRUE(WIFSIGNALED(Status)) << "status " << Status;
        break;
      case TWayOut::Stopped:
        ASSERT_EQ(SignalChild(Child.Pid, SIGTSTP), 0);
        Status = Child.Wait(true);
        ASSERT_TRUE(WIFSTOPPED(Status)) << "status " << Status;
        break;
    }
    termios After{};
    ASSERT_EQ(tcgetattr(Child.Slave, &After), 0);
    EXPECT_EQ(After.c_cc[VMIN], 5);
    EXPECT_EQ(After.c_cc[VTIME], 3);
    EXPECT_EQ(After.c_cflag, Child.Before.c_cflag);
    EXPECT_TRUE(Child.SettingsAsBefore());
  }
}

TEST(ConsoleSignals, OutputToAPipeWithoutReaderEndsTheProgramWithTheSettingsBack) {
  // SIGPIPE as a shell leaves it: the program dies by it. Ignored, as a
  // caller that wants the error instead leaves it: the write fails.
  for (bool IgnoredAtStart : {false, true}) {
    SCOPED_TRACE(IgnoredAtStart ? "SIGPIPE ignored at start" : "SIGPIPE as by default");
    ChildConsole Child;
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    Child.Output = Pipe[1];
    if (!Child.Start([&] {
          close(Pipe[0]);
          if (IgnoredAtStart) signal(SIGPIPE, SIG_IGN);
        }))
      return;
    close(Pipe[0]);
    ASSERT_FALSE(Child.SettingsAsBefore()) << "the console made the keyboard raw";
    ASSERT_EQ(write(Child.Master, "w", 1), 1);
    int Status = Child.Wait();
    if (IgnoredAtStart) {
      ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
      EXPECT_EQ(WEXITSTATUS(Status), WriteFailedStatus);
    } else {
      ASSERT_TRUE(WIFSIGNALED(Status)) << "status " << Status;
      EXPECT_EQ(WTERMSIG(Status), SIGPIPE);
    }
    EXPECT_TRUE(Child.SettingsAsBefore());
  }
}

TEST(ConsoleSignals, SignalIgnoredAtStartStaysIgnored) {
  ChildConsole Child;
  if (!Child.Start([] { signal(SIGHUP, SIG_IGN); })) return;  // as nohup starts a program
  ASSERT_EQ(SignalChild(Child.Pid, SIGHUP), 0);
  ASSERT_EQ(write(Child.Master, "q", 1), 1);
  int Status = Child.Wait();
  ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  EXPECT_TRUE(Child.SettingsAsBefore());
}

TEST(ConsoleSignals, HandlersOnlyWhileTheTerminalIsRaw) {
  for (int Signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) signal(Signal, SIG_DFL);
  auto Handler = [](int Signal) {
    struct sigaction Now {};
    sigaction(Signal, nullptr, &Now);
    return Now.sa_handler;
  };
  {
    TestTerminal Pipes;
    OpenPipeConsole(Pipes);
    EXPECT_EQ(Handler(SIGTERM), SIG_DFL) << "settings not changed, nothing to guard";
  }
  int Master = -1;
  int Slave = -1;
  if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPseudoTerminal(errno);
  close(Master);
  close(Slave);
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  for (int Signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) EXPECT_NE(Handler(Signal), SIG_DFL) << Signal;
  ConsoleDone();
  for (int Signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) EXPECT_EQ(Handler(Signal), SIG_DFL) << Signal;
}

TEST(ConsoleSignals, HandlerSetBeforeTheConsoleStaysInPlace) {
  ChildConsole Child;
  if (!Child.Start([] { signal(SIGUSR1, [](int) { _exit(42); }); })) return;
  ASSERT_EQ(SignalChild(Child.Pid, SIGUSR1), 0);
  int Status = Child.Wait();
  ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
  EXPECT_EQ(WEXITSTATUS(Status), 42) << "the program's own handler ran";
}

// With the input a pipe and only the output a terminal, the console still
// changes the output's flags and guards the signals: a stop gives the shell
// its settings and its cursor, a continue takes them over again.
TEST(ConsoleSignals, OnlyTheOutputATerminalIsGuardedToo) {
  ChildConsole Child;
  int Keys[2];
  ASSERT_EQ(pipe(Keys), 0);
  Child.Input = Keys[0];
  Child.Left = [](termios& Settings) { Settings.c_oflag |= OCRNL; };
  if (!Child.Start([&] { close(Keys[1]); })) return;
  EXPECT_FALSE(Child.SettingsAsBefore()) << "OCRNL off while the console runs";
  Child.Screen(100, CursorHidden);
  ASSERT_EQ(SignalChild(Child.Pid, SIGTSTP), 0);
  int Status = Child.Wait(true);
  ASSERT_TRUE(WIFSTOPPED(Status)) << "status " << Status;
  EXPECT_TRUE(Child.SettingsAsBefore());
  EXPECT_NE(Child.Screen(100, CursorShown).find(CursorShown), std::string::npos)
      << "the cursor shown while stopped";
  ASSERT_EQ(SignalChild(Child.Pid, SIGCONT), 0);
  EXPECT_TRUE(Child.BecomesRaw());
  EXPECT_NE(Child.Screen(100, CursorHidden).find(CursorHidden), std::string::npos)
      << "the cursor hidden again";
  ASSERT_EQ(write(Keys[1], "q", 1), 1);
  close(Keys[1]);
  Status = Child.Wait();
  ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  EXPECT_TRUE(Child.SettingsAsBefore());
}

// The keyboard on the pseudo-terminal, the output on a second one that an
// earlier program left with OCRNL: that one runs with its own output flags
// right too, and has its settings back whenever the keyboard's are: while
// stopped, and at an end by a signal; a continue takes both over again.
TEST(ConsoleSignals, AnOutputTerminalOfItsOwnHasItsSettingsBackToo) {
  int OutputMaster = -1;
  int OutputSlave = -1;
  if (!OpenSizedPty(80, 24, OutputMaster, OutputSlave)) GTEST_SKIP() << NoPseudoTerminal(errno);
  termios Left{};
  ASSERT_EQ(tcgetattr(OutputSlave, &Left), 0);
  Left.c_oflag |= OCRNL;
  ASSERT_EQ(tcsetattr(OutputSlave, TCSANOW, &Left), 0);
  ChildConsole Child;
  Child.Output = OutputSlave;  // closed with the child's fixture
  // The output's terminal runs with only the flags that move the cursor
  // off: none of the keyboard's raw settings.
  termios Running = Left;
  Running.c_oflag &= ~static_cast<tcflag_t>(OCRNL | ONLRET | ONOCR | OLCUC);
  auto OutputAs = [&](const termios& Wanted) {
    termios Now{};
    return tcgetattr(OutputSlave, &Now) == 0 && SameSettings(Now, Wanted);
  };
  auto OutputAsLeft = [&] { return OutputAs(Left); };
  // Whether OutputAsLeft() becomes `Want` within 2 s; what the child
  // writes is read meanwhile.
  auto OutputBecomes = [&](bool Want) {
    char Buffer[4096];
    for (int Tries = 0; Tries < 200 && OutputAsLeft() != Want; ++Tries) {
      pollfd Wait{OutputMaster, POLLIN, 0};
      if (poll(&Wait, 1, 10) == 1 && read(OutputMaster, Buffer, sizeof Buffer) <= 0) break;
    }
    return OutputAsLeft() == Want;
  };
  if (!Child.Start([] {})) {
    close(OutputMaster);
    return;
  }
  EXPECT_TRUE(OutputAs(Running)) << "OCRNL off on the output's terminal while the console runs, and no more";
  ASSERT_EQ(SignalChild(Child.Pid, SIGTSTP), 0);
  int Status = Child.Wait(true);
  ASSERT_TRUE(WIFSTOPPED(Status)) << "status " << Status;
  EXPECT_TRUE(OutputAsLeft()) << "while stopped";
  EXPECT_TRUE(Child.SettingsAsBefore());
  ASSERT_EQ(SignalChild(Child.Pid, SIGCONT), 0);
  EXPECT_TRUE(Child.BecomesRaw());
  EXPECT_TRUE(OutputBecomes(false)) << "taken over again after the continue";
  EXPECT_TRUE(OutputAs(Running));
  ASSERT_EQ(SignalChild(Child.Pid, SIGTERM), 0);
  Status = Child.Wait();
  ASSERT_TRUE(WIFSIGNALED(Status)) << "status " << Status;
  EXPECT_EQ(WTERMSIG(Status), SIGTERM);
  EXPECT_TRUE(OutputAsLeft()) << "after the end by a signal";
  EXPECT_TRUE(Child.SettingsAsBefore());
  close(OutputMaster);
}

// A stop while the terminal takes no output (its reader stalled): the
// program stops at once, without waiting in its handler to show the
// cursor, and the settings are back while it is stopped.
TEST(ConsoleSignals, StopDoesNotWaitForAStalledReader) {
  ChildConsole Child;
  if (!Child.Start([] {})) return;
  Child.Screen(100, CursorHidden);
  ASSERT_EQ(write(Child.Master, "f", 1), 1);
  // The child fills the terminal, which nobody reads, until its write
  // waits: it sleeps with bytes unread, no longer waiting for keys.
  auto WriteWaits = [&] {
    int Unread = 0;
    char State = '?';
    FILE* Stat = fopen(("/proc/" + std::to_string(Child.Pid) + "/stat").c_str(), "r");
    if (Stat == nullptr) return false;
    const bool Read = fscanf(Stat, "%*d %*s %c", &State) == 1;
    fclose(Stat);
    return Read && State == 'S' && ioctl(Child.Master, FIONREAD, &Unread) == 0 && Unread > 0;
  };
  for (int Tries = 0; Tries < 500 && !WriteWaits(); ++Tries) usleep(10000);
  ASSERT_TRUE(WriteWaits()) << "the child's write never waited";
  const auto Sent = std::chrono::steady_clock::now();
  ASSERT_EQ(SignalChild(Child.Pid, SIGTSTP), 0);
  int Status = Child.Wait(true);
  ASSERT_TRUE(WIFSTOPPED(Status)) << "status " << Status;
  EXPECT_LT(std::chrono::steady_clock::now() - Sent, std::chrono::seconds(1));
  EXPECT_TRUE(Child.SettingsAsBefore());
}

// The console in a job that a shell has put in the background after it
// had taken the terminal over (as `bg` after a stop leaves it, or a job
// control of another kind): a signal that ends it must end it there, and
// must leave the settings alone, which are the foreground job's now, and
// the screen, which is that job's too: the cursor stays where the job left
// it, on its own terminal and on an output's terminal of its own.
TEST(ConsoleSignals, EndedInTheBackgroundLeavesTheForegroundJobsSettingsAndScreen) {
  for (const bool OutputOfItsOwn : {false, true}) {
    SCOPED_TRACE(OutputOfItsOwn ? "output on a terminal of its own" : "output on the keyboard's terminal");
    int Master = -1;
    int Slave = -1;
    if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPseudoTerminal(errno);
    int OutputMaster = -1;
    int OutputSlave = -1;
    if (OutputOfItsOwn) {
      ASSERT_TRUE(OpenSizedPty(80, 24, OutputMaster, OutputSlave));
    }
    int Report[2];  // from the shell: the job's pid once it runs in the background, then how it ended
    ASSERT_EQ(pipe(Report), 0);
    const pid_t Shell = fork();
    ASSERT_GE(Shell, 0);
    if (Shell == 0) {
      // Once the job has taken the terminal over, the shell takes it back.
      close(Report[0]);
      termios Start{};
      const pid_t Job = StartJobAsAShellDoes(Slave, Start, {.Output = OutputSlave});
      if (tcsetpgrp(Slave, getpgrp()) != 0) _exit(15);
      if (write(Report[1], &Job, sizeof Job) != sizeof Job) _exit(16);
      int Status = 0;
      if (waitpid(Job, &Status, 0) != Job) _exit(17);
      _exit(WIFSIGNALED(Status) ? 100 + WTERMSIG(Status) : 50);
    }
    close(Report[1]);
    pid_t Job = -1;
    ASSERT_EQ(read(Report[0], &Job, sizeof Job), static_cast<ssize_t>(sizeof Job));
    // The foreground job's own settings: those of a line editor, say.
    termios Foreground{};
    ASSERT_EQ(tcgetattr(Slave, &Foreground), 0);
    Foreground.c_lflag |= ECHO | ICANON;
    Foreground.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    ASSERT_EQ(tcsetattr(Slave, TCSANOW, &Foreground), 0);
    ASSERT_EQ(SignalChild(Job, SIGTERM), 0);
    int Status = 0;
    if (!EndsWithin(Shell, 3000, Status)) {
      SignalChild(Job, SIGKILL);
      SignalChild(Shell, SIGKILL);
      waitpid(Shell, nullptr, 0);
      FAIL() << "the job did not end: stopped by the terminal in the background?";
    }
    ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
    EXPECT_EQ(WEXITSTATUS(Status), 100 + SIGTERM) << "the job died by SIGTERM";
    termios After{};
    ASSERT_EQ(tcgetattr(Slave, &After), 0);
    EXPECT_TRUE(SameSettings(After, Foreground)) << "the foreground job's settings were changed";
    // Everything the job wrote, on whichever terminal it wrote to.
    const int Shown = OutputOfItsOwn ? OutputMaster : Master;
    ASSERT_EQ(fcntl(Shown, F_SETFL, fcntl(Shown, F_GETFL) | O_NONBLOCK), 0);
    ScreenReader Screen(80, 24);
    char Bytes[4096];
    for (ssize_t Count = 0; (Count = read(Shown, Bytes, sizeof Bytes)) > 0;)
      Screen.Feed(std::string_view(Bytes, static_cast<size_t>(Count)));
    EXPECT_EQ(Screen.Text(1, 5, 1), "drawn");
    EXPECT_EQ(Screen.CursorX(), 6) << "the cursor moved in the background";
    EXPECT_EQ(Screen.CursorY(), 1) << "the cursor moved in the background";
    for (int Fd : {Master, Slave, OutputMaster, OutputSlave, Report[0]})
      if (Fd >= 0) close(Fd);
  }
}

// A job stopped in the foreground (by the terminal's Ctrl+Z, or by a
// SIGTTIN or SIGTTOU that someone sent) and sent on in the background, as
// a shell's `bg` does, and again: taking the terminal over again stops it
// (SIGTTOU) each time until it is in the foreground, and the shell's
// settings stay as they are; brought to the foreground (`fg`), it takes
// the terminal over. The shell reports by its exit status.
TEST(ConsoleSignals, SentOnInTheBackgroundStopsAgainAndLeavesTheShellsSettings) {
  enum TShellSays : uint8_t {
    StoppedAgain = 0,
    NoStop = 20,          // the stop in the foreground stopped nothing
    NoTerminalBack = 21,  // the shell could not take the terminal back
    NotByTtou = 30,       // ended, still running or stopped by another signal 2 s after the continue
    SettingsTaken = 32,   // stopped, but the shell's settings were changed
    NotTakenOver = 33,    // not raw 2 s after it was brought to the foreground
  };
  for (const int FirstStop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(FirstStop));
    int Master = -1;
    int Slave = -1;
    if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPseudoTerminal(errno);
    const pid_t Shell = fork();
    ASSERT_GE(Shell, 0);
    if (Shell == 0) {
      termios Start{};
      const pid_t Job = StartJobAsAShellDoes(Slave, Start);
      int Status = 0;
      if (kill(Job, FirstStop) != 0 || waitpid(Job, &Status, WUNTRACED) != Job || !WIFSTOPPED(Status))
        _exit(NoStop);
      if (tcsetpgrp(Slave, getpgrp()) != 0 || tcsetattr(Slave, TCSANOW, &Start) != 0) _exit(NoTerminalBack);
      // Sent on three times: it stops again each time.
      int Says = StoppedAgain;
      for (int Round = 0; Round < 3 && Says == StoppedAgain; ++Round) {
        kill(Job, SIGCONT);
        if (!StopsByTtou(Job)) Says = NotByTtou;
        termios Now{};
        if (Says == StoppedAgain && (tcgetattr(Slave, &Now) != 0 || !SameSettings(Now, Start)))
          Says = SettingsTaken;
      }
      if (Says == StoppedAgain &&
          (tcsetpgrp(Slave, Job) != 0 || kill(Job, SIGCONT) != 0 || !BecomesOtherThan(Slave, Start)))
        Says = NotTakenOver;
      kill(Job, SIGKILL);
      waitpid(Job, nullptr, 0);
      _exit(Says);
    }
    int Status = 0;
    if (!EndsWithin(Shell, 10000, Status)) {
      SignalChild(Shell, SIGKILL);
      waitpid(Shell, nullptr, 0);
      ADD_FAILURE() << "the shell did not end";
    } else {
      ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
      EXPECT_EQ(WEXITSTATUS(Status), StoppedAgain) << "the shell says " << WEXITSTATUS(Status);
    }
    close(Master);
    close(Slave);
  }
}

// A job started in the background (`dropwright &`, or after `trap '' TTOU`,
// which leaves SIGTTOU ignored): the console stops it (SIGTTOU) before it
// changes the settings or writes a byte, and takes the terminal over and
// draws once it is brought to the foreground.
TEST(ConsoleSignals, StartedInTheBackgroundStopsUntilItIsInTheForeground) {
  enum TShellSays : uint8_t {
    TakenOverInTheForeground = 0,
    NotByTtou = 30,      // ended, still running or stopped by another signal 2 s after its start
    SettingsTaken = 32,  // stopped, but the shell's settings were changed
    Drawn = 33,          // stopped, but it wrote to the shell's screen
    NotTakenOver = 34,   // not raw 2 s after it was brought to the foreground
    NotDrawn = 35,       // raw, but nothing drawn 2 s after it was brought to the foreground
  };
  for (const bool TtouIgnored : {false, true}) {
    SCOPED_TRACE(TtouIgnored ? "SIGTTOU ignored" : "SIGTTOU as by default");
    int Master = -1;
    int Slave = -1;
    if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPseudoTerminal(errno);
    const pid_t Shell = fork();
    ASSERT_GE(Shell, 0);
    if (Shell == 0) {
      termios Start{};
      const pid_t Job = StartJobAsAShellDoes(Slave, Start, {.Foreground = false, .TtouIgnored = TtouIgnored});
      int Says = StopsByTtou(Job) ? TakenOverInTheForeground : NotByTtou;
      termios Now{};
      if (Says == TakenOverInTheForeground && (tcgetattr(Slave, &Now) != 0 || !SameSettings(Now, Start)))
        Says = SettingsTaken;
      if (Says == TakenOverInTheForeground && !MasterIsQuiet(Master)) Says = Drawn;
      if (Says == TakenOverInTheForeground &&
          (tcsetpgrp(Slave, Job) != 0 || kill(Job, SIGCONT) != 0 || !BecomesOtherThan(Slave, Start)))
        Says = NotTakenOver;
      if (Says == TakenOverInTheForeground && !MasterShows(Master, "drawn")) Says = NotDrawn;
      kill(Job, SIGKILL);
      waitpid(Job, nullptr, 0);
      _exit(Says);
    }
    int Status = 0;
    if (!EndsWithin(Shell, 10000, Status)) {
      SignalChild(Shell, SIGKILL);
      waitpid(Shell, nullptr, 0);
      ADD_FAILURE() << "the shell did not end";
    } else {
      ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
      EXPECT_EQ(WEXITSTATUS(Status), TakenOverInTheForeground) << "the shell says " << WEXITSTATUS(Status);
    }
    close(Master);
    close(Slave);
  }
}

// A continue sent straight after the stop may come while the guard still
// handles the stop: the program must not stay stopped for want of it. The
// continue is sent the moment the guard has put the settings back. (A
// guard that asks for its stop only after that loses the continue when it
// comes in the short gap before; a thousand rounds find that gap on most
// runs, not on every one.) Each round the cursor is shown and hidden
// again, some 18 bytes: read at once, so that the pseudo-terminal, which
// holds some 20 kB, never fills and holds the child's handler in a write.
TEST(ConsoleSignals, ContinueRightAfterAStopIsNotLost) {
  ChildConsole Child;
  if (!Child.Start([] {})) return;
  for (int Round = 0; Round < 1000; ++Round) {
    SCOPED_TRACE(Round);
    ASSERT_EQ(SignalChild(Child.Pid, SIGTSTP), 0);
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!Child.SettingsAsBefore() && std::chrono::steady_clock::now() < Limit) {
    }
    ASSERT_TRUE(Child.SettingsAsBefore()) << "the stop did not put the settings back within 2 s";
    ASSERT_EQ(SignalChild(Child.Pid, SIGCONT), 0);
    ASSERT_TRUE(Child.BecomesRaw()) << "still stopped";
    Child.Screen(0);
  }
  ASSERT_EQ(write(Child.Master, "q", 1), 1);
  int Status = Child.Wait();
  ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
  EXPECT_EQ(WEXITSTATUS(Status), 0);
}
