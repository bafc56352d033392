// The terminal settings on the ways out that a signal from outside takes.
// Each case runs the console in a child process on a pseudo-terminal that
// the test holds, so the test can read the settings after the child is gone.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "console/Console.h"
#include "support/TestTerminal.h"

namespace {

bool SameSettings(const termios& A, const termios& B) {
  return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag &&
         A.c_lflag == B.c_lflag && std::memcmp(A.c_cc, B.c_cc, sizeof A.c_cc) == 0;
}

struct ChildConsole {
  int Master = -1;
  int Slave = -1;
  pid_t Pid = -1;
  termios Before{};

  ~ChildConsole() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Master >= 0) close(Master);
    if (Slave >= 0) close(Slave);
  }

  // Starts a child that runs `Prepare`, takes over the pseudo-terminal with
  // the console and then waits for keys; on a 'q' it ends the console and
  // exits with 0. Returns once the console in the child is set up.
  void Start(const std::function<void()>& Prepare) {
    winsize Size{};
    Size.ws_col = 80;
    Size.ws_row = 24;
    ASSERT_EQ(openpty(&Master, &Slave, nullptr, nullptr, &Size), 0);
    ASSERT_EQ(tcgetattr(Slave, &Before), 0);
    int Ready[2];
    ASSERT_EQ(pipe(Ready), 0);
    Pid = fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      rlimit NoCore{0, 0};
      if (setrlimit(RLIMIT_CORE, &NoCore) != 0) _exit(4);  // SIGQUIT would dump a core
      close(Ready[0]);
      // Whatever the test runner ignores, the child starts from the defaults.
      for (int Signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) signal(Signal, SIG_DFL);
      Prepare();
      ConsoleInit(Slave, Slave);
      if (write(Ready[1], "r", 1) != 1) _exit(3);
      while (WaitForKey())
        if (ReadKey() == 'q') break;
      ConsoleDone();
      _exit(0);
    }
    close(Ready[1]);
    char Byte;
    ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
    close(Ready[0]);
  }

  // The child's wait status; a child still running after 5 s is killed.
  int Wait() {
    int Status = 0;
    for (int Tries = 0; Tries < 500; ++Tries) {
      pid_t Done = waitpid(Pid, &Status, WNOHANG);
      if (Done == Pid) {
        Pid = -1;
        return Status;
      }
      if (Done < 0) break;
      usleep(10000);
    }
    ADD_FAILURE() << "the child did not end";
    return -1;
  }

  bool SettingsAsBefore() const {
    termios Now{};
    return tcgetattr(Slave, &Now) == 0 && SameSettings(Now, Before);
  }
};

}  // namespace

TEST(ConsoleSignals, EachRestoresTheSettingsAndThenEndsTheProgramAsItWould) {
  for (int Signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(Signal));
    ChildConsole Child;
    Child.Start([] {});
    ASSERT_FALSE(Child.SettingsAsBefore()) << "the console made the keyboard raw";
    ASSERT_EQ(kill(Child.Pid, Signal), 0);
    int Status = Child.Wait();
    ASSERT_TRUE(WIFSIGNALED(Status)) << "status " << Status;
    EXPECT_EQ(WTERMSIG(Status), Signal);
    EXPECT_TRUE(Child.SettingsAsBefore());
  }
}

TEST(ConsoleSignals, SignalIgnoredAtStartStaysIgnored) {
  ChildConsole Child;
  Child.Start([] { signal(SIGHUP, SIG_IGN); });  // as nohup starts a program
  ASSERT_EQ(kill(Child.Pid, SIGHUP), 0);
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
  TestTerminal Pty;
  OpenPtyConsole(Pty, 80, 24);
  for (int Signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) EXPECT_NE(Handler(Signal), SIG_DFL) << Signal;
  ConsoleDone();
  for (int Signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) EXPECT_EQ(Handler(Signal), SIG_DFL) << Signal;
}
