// The signal guard (console/SignalGuard.*): each signal that ends the
// program puts the settings back and leaves the cursor below what was
// drawn, then ends it by that signal; a stop puts them back and shows the
// cursor, a continue takes the terminal over again; the guard is there only
// while a terminal's settings are changed, and leaves alone what was set
// before it. Most cases run the console in a child process on a
// pseudo-terminal that the test holds (ChildConsole), so the test can read
// the settings after the child is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console/Console.h"
#include "support/Checks.h"
#include "support/ChildConsole.h"
#include "support/ScreenReader.h"
#include "support/TestTerminal.h"

namespace {

// Whether `Signal` has a handler in this process, set before any console:
// a sanitizer's crash handler, which the console leaves in place.
bool HandledAlready(int Signal) {
  struct sigaction Now {};
  return sigaction(Signal, nullptr, &Now) == 0 && Now.sa_handler != SIG_DFL && Now.sa_handler != SIG_IGN;
}

// What the console sends to show and to hide the terminal's cursor.
constexpr std::string_view CursorShown = "\x1b[?25h";
constexpr std::string_view CursorHidden = "\x1b[?25l";

}  // namespace

TEST(SignalGuard, EachRestoresTheSettingsAndThenEndsTheProgramAsItWould) {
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
TEST(SignalGuard, EndedBySignalTheCursorStandsBelowWhatWasDrawn) {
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

TEST(SignalGuard, StoppedWithTheFoundSettingsAndRawAgainAfterContinue) {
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
TEST(SignalGuard, StopThatTheSystemDiscardsGoesOnAtOnce) {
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

TEST(SignalGuard, SignalIgnoredAtStartStaysIgnored) {
  ChildConsole Child;
  if (!Child.Start([] { signal(SIGHUP, SIG_IGN); })) return;  // as nohup starts a program
  ASSERT_EQ(SignalChild(Child.Pid, SIGHUP), 0);
  ASSERT_EQ(write(Child.Master, "q", 1), 1);
  int Status = Child.Wait();
  ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  EXPECT_TRUE(Child.SettingsAsBefore());
}

TEST(SignalGuard, HandlersOnlyWhileTheTerminalIsRaw) {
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

TEST(SignalGuard, HandlerSetBeforeTheConsoleStaysInPlace) {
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
TEST(SignalGuard, OnlyTheOutputATerminalIsGuardedToo) {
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

// A stop while the terminal takes no output (its reader stalled): the
// program stops at once, without waiting in its handler to show the
// cursor, and the settings are back while it is stopped.
TEST(SignalGuard, StopDoesNotWaitForAStalledReader) {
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
  for (int Tries = 0; Tries < ScaledMs(5000) / 10 && !WriteWaits(); ++Tries) usleep(10000);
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
TEST(SignalGuard, EndedInTheBackgroundLeavesTheForegroundJobsSettingsAndScreen) {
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
    if (!WaitForChild(Shell, 0, 3000, Status)) {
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

// A continue sent straight after the stop may come while the guard still
// handles the stop: the program must not stay stopped for want of it. The
// continue is sent the moment the guard has put the settings back. (A
// guard that asks for its stop only after that loses the continue when it
// comes in the short gap before; a thousand rounds find that gap on most
// runs, not on every one.) Each round the cursor is shown and hidden
// again, some 18 bytes: read at once, so that the pseudo-terminal, which
// holds some 20 kB, never fills and holds the child's handler in a write.
TEST(SignalGuard, ContinueRightAfterAStopIsNotLost) {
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
