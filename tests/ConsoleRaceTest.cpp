// The console at the moments that a race would otherwise hit only now and
// then: another reader empties a non-blocking input between the poll that
// saw bytes and the read, and a continue comes inside the stop handler,
// after the stop has been asked for and before it is made. This program
// puts its own read(2) and tcsetattr(3) in front of the C library's, so
// that a test can make the other side act at that very moment; unarmed,
// each only calls the library's. Built apart from the other unit tests for
// that reason.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Errors.h"
#include "console/Console.h"
#include "console/LineInput.h"
#include "support/TestTerminal.h"

namespace {

using TRead = ssize_t (*)(int, void*, size_t);
using TSetAttributes = int (*)(int, int, const termios*);

// The library's calls, found before any test runs (dlsym is not for a
// signal handler).
const TRead RealRead = reinterpret_cast<TRead>(dlsym(RTLD_NEXT, "read"));
const TSetAttributes RealSetAttributes = reinterpret_cast<TSetAttributes>(dlsym(RTLD_NEXT, "tcsetattr"));

// The descriptor whose next read finds its bytes taken by another reader
// (-1: none).
volatile sig_atomic_t EmptiedBeforeRead = -1;
// Whether the next tcsetattr first sends this process SIGCONT, and whether
// it has.
volatile sig_atomic_t ContinueAtNextChange = 0;
volatile sig_atomic_t ContinueSent = 0;

}  // namespace

extern "C" ssize_t read(int Fd, void* Buffer, size_t Count) {
  if (Fd >= 0 && Fd == EmptiedBeforeRead) {
    EmptiedBeforeRead = -1;
    char Taken[256];
    while (RealRead(Fd, Taken, sizeof Taken) > 0) {
    }
    errno = EAGAIN;
    return -1;
  }
  return RealRead(Fd, Buffer, Count);
}

extern "C" int tcsetattr(int Fd, int When, const termios* Settings) {
  if (ContinueAtNextChange != 0) {
    ContinueAtNextChange = 0;
    ContinueSent = 1;
    kill(getpid(), SIGCONT);
  }
  return RealSetAttributes(Fd, When, Settings);
}

namespace {

// A non-blocking input that another reader empties between the poll that
// saw its bytes and the read is not a failure: no key, and the next bytes
// read as typed.
TEST(ConsoleRace, InputEmptiedBetweenPollAndReadIsNoFailure) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  const int Flags = fcntl(Pipes.ConsoleInFd, F_GETFL);
  ASSERT_GE(Flags, 0);
  ASSERT_EQ(fcntl(Pipes.ConsoleInFd, F_SETFL, Flags | O_NONBLOCK), 0);
  Pipes.Type("9");
  EmptiedBeforeRead = Pipes.ConsoleInFd;
  bool Pressed = true;
  EXPECT_NO_THROW(Pressed = KeyPressed());
  EXPECT_FALSE(Pressed);
  EXPECT_EQ(EmptiedBeforeRead, -1) << "the read came";
  Pipes.Type("7\n");
  uint32_t Value = 0;
  EXPECT_NO_THROW(EXPECT_TRUE(ReadUnsigned(Value)));
  EXPECT_EQ(Value, 7u);
  ConsoleDone();
}

// A continue that comes inside the stop handler, while the settings go
// back (the stop asked for, not yet made), discards the stop: the program
// goes on, the terminal taken over again, instead of staying stopped with
// no continue to come.
TEST(ConsoleRace, ContinueInsideTheStopHandlerGoesOn) {
  int Master = -1;
  int Slave = -1;
  if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPtySkip;
  termios Before{};
  ASSERT_EQ(tcgetattr(Slave, &Before), 0);
  int Ready[2];
  ASSERT_EQ(pipe(Ready), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    // A process group of its own, whose parent is outside it, so that a
    // stop would stop it.
    if (setpgid(0, 0) != 0) _exit(5);
    signal(SIGTSTP, SIG_DFL);
    signal(SIGCONT, SIG_DFL);
    ConsoleInit(Slave, Slave);
    CursorOff();
    ContinueAtNextChange = 1;  // the next change is the stop handler's
    if (write(Ready[1], "r", 1) != 1) _exit(3);
    while (WaitForKey()) {
      const char Key = ReadKey();
      if (Key == 'q') break;
      if (Key == 'w') WriteText(ContinueSent != 0 ? "went on" : "no continue sent");
    }
    ConsoleDone();
    _exit(0);
  }
  close(Ready[1]);
  char Byte = 0;
  ASSERT_EQ(RealRead(Ready[0], &Byte, 1), 1);
  close(Ready[0]);
  ASSERT_EQ(fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK), 0);
  ASSERT_EQ(kill(Child, SIGTSTP), 0);
  // The key is read only by a child that went on.
  const char Keys[] = "w";
  ASSERT_EQ(write(Master, Keys, 1), 1);
  std::string Screen;
  int Status = 0;
  bool Stopped = false;
  for (int Tries = 0; Tries < 500 && Screen.find("went on") == std::string::npos; ++Tries) {
    char Bytes[512];
    const ssize_t Count = RealRead(Master, Bytes, sizeof Bytes);
    if (Count > 0) Screen.append(Bytes, static_cast<size_t>(Count));
    if (waitpid(Child, &Status, WNOHANG | WUNTRACED) == Child && WIFSTOPPED(Status)) {
      Stopped = true;
      break;
    }
    if (Count <= 0) usleep(10000);
  }
  EXPECT_FALSE(Stopped) << "stopped, with the continue spent already";
  EXPECT_NE(Screen.find("went on"), std::string::npos) << Screen;
  termios Running{};
  ASSERT_EQ(tcgetattr(Slave, &Running), 0);
  EXPECT_EQ(Running.c_lflag & ICANON, 0u) << "the terminal taken over again";
  if (Stopped) kill(Child, SIGCONT);
  ASSERT_EQ(write(Master, "q", 1), 1);
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  termios After{};
  ASSERT_EQ(tcgetattr(Slave, &After), 0);
  EXPECT_EQ(After.c_lflag, Before.c_lflag);
  close(Master);
  close(Slave);
}

}  // namespace
