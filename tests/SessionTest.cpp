// The console's start and end (console/Session.*): the end leaves the
// screen and the hidden cursor as they are, a second end does nothing, and
// an end whose last write fails has put the settings back first.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "Errors.h"
#include "console/Console.h"
#include "support/Checks.h"
#include "support/ScreenReader.h"
#include "support/TestTerminal.h"

TEST(Session, CursorOffHidesTheCursorAndDoneLeavesItHidden) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  ScreenReader Screen(80, 24);
  CursorOff();
  WriteText("stays");
  ConsoleDone();
  ConsoleDone();  // a second call does nothing
  Screen.Feed(Pty.Drain());
  EXPECT_FALSE(Screen.CursorVisible());
  EXPECT_EQ(Screen.Text(1, 5, 1), "stays") << "the screen is not cleared";
}

// An end whose last write fails (the output's reader gone, SIGPIPE
// ignored) has put the settings back by the time the failure leaves
// ConsoleDone: the report that the program then writes goes to a terminal
// as the user had it.
TEST(Session, DoneWhoseLastWriteFailsHasPutTheSettingsBackFirst) {
  TestTerminal Pty;
  OPEN_PTY_OR_SKIP(Pty, 80, 24);
  termios Before{};
  ASSERT_EQ(tcgetattr(Pty.ConsoleInFd, &Before), 0);
  int Output[2];
  ASSERT_EQ(pipe(Output), 0);
  close(Output[0]);
  struct sigaction Ignore {};
  Ignore.sa_handler = SIG_IGN;
  struct sigaction PipeBefore {};
  ASSERT_EQ(sigaction(SIGPIPE, &Ignore, &PipeBefore), 0);
  ConsoleInit(Pty.ConsoleInFd, Output[1]);
  termios Raw{};
  ASSERT_EQ(tcgetattr(Pty.ConsoleInFd, &Raw), 0);
  EXPECT_NE(Raw.c_lflag, Before.c_lflag) << "the console made the keyboard raw";
  bool Raised = false;
  termios WhenRaised{};
  try {
    ConsoleDone();
  } catch (const EInOutError& Failure) {
    Raised = Failure.Failure() == TInOutFailure::WriteFailed;
    EXPECT_EQ(tcgetattr(Pty.ConsoleInFd, &WhenRaised), 0);
  }
  ConsoleRestore();
  sigaction(SIGPIPE, &PipeBefore, nullptr);
  close(Output[1]);
  ASSERT_TRUE(Raised);
  EXPECT_PRED2(SameSettings, WhenRaised, Before);
}
