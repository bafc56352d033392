// The console at the moments that a race would otherwise hit only now and
// then, and under failures that a test cannot otherwise bring about:
// another reader empties the input between the poll that saw bytes and the
// read, a continue comes inside the stop handler, after the stop has been
// asked for and before it is made, or just before the menu's wait, the
// program is moved to the background between the look at the foreground
// and the change of the settings, and the wait for input fails. This
// program puts its own read(2), recv(2), poll(2), ppoll(2), tcgetpgrp(3)
// and tcsetattr(3) in front of the C library's (and the checking forms
// that _FORTIFY_SOURCE calls instead), so that a test can make the other
// side act, or the call fail, at that very moment, and count the waits;
// unarmed, each only calls the library's. Built apart from the other unit
// tests for that reason.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "Errors.h"
#include "console/Console.h"
#include "console/LineInput.h"
#include "support/TestTerminal.h"

namespace {

using TRead = ssize_t (*)(int, void*, size_t);
using TReceive = ssize_t (*)(int, void*, size_t, int);
using TPoll = int (*)(pollfd*, nfds_t, int);
using TPpoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
using TSetAttributes = int (*)(int, int, const termios*);
using TForegroundOf = pid_t (*)(int);

// The library's calls, found before any test runs (dlsym is not for a
// signal handler).
const TRead RealRead = reinterpret_cast<TRead>(dlsym(RTLD_NEXT, "read"));
const TReceive RealReceive = reinterpret_cast<TReceive>(dlsym(RTLD_NEXT, "recv"));
const TPoll RealPoll = reinterpret_cast<TPoll>(dlsym(RTLD_NEXT, "poll"));
const TPpoll RealPpoll = reinterpret_cast<TPpoll>(dlsym(RTLD_NEXT, "ppoll"));
const TSetAttributes RealSetAttributes = reinterpret_cast<TSetAttributes>(dlsym(RTLD_NEXT, "tcsetattr"));
const TForegroundOf RealForegroundOf = reinterpret_cast<TForegroundOf>(dlsym(RTLD_NEXT, "tcgetpgrp"));

// The process group that the next look at the foreground of a terminal
// makes its foreground, right after the look (0: none).
volatile sig_atomic_t BackgroundAfterNextLook = 0;

// Whether two descriptors lead to the same file: the console may read its
// input through a description of its own.
bool SameFile(int A, int B) {
  struct stat First {};
  struct stat Second {};
  return fstat(A, &First) == 0 && fstat(B, &Second) == 0 && First.st_dev == Second.st_dev &&
         First.st_ino == Second.st_ino;
}

// The descriptor whose next wait, on it or on another description of its
// file, fails (-1: none), and with which errno.
volatile sig_atomic_t WaitFailsOn = -1;
volatile sig_atomic_t WaitError = 0;

// Whether this wait is the one to fail.
bool FailThisWait(const pollfd* Fds, nfds_t Count) {
  for (nfds_t I = 0; I < Count; ++I) {
    if (WaitFailsOn >= 0 && SameFile(Fds[I].fd, WaitFailsOn)) {
      WaitFailsOn = -1;
      errno = WaitError;
      return true;
    }
  }
  return false;
}

// The descriptor whose file's next read, through whichever description,
// finds its bytes taken by another reader, which reads them through this
// one (-1: none).
volatile sig_atomic_t EmptiedBeforeRead = -1;

// Whether this read of `Fd` comes after another reader has taken what
// waits: if so, that reader takes it now.
void TakeWhatWaitsBeforeThisRead(int Fd) {
  const int Other = EmptiedBeforeRead;
  if (Other < 0 || !SameFile(Fd, Other)) return;
  EmptiedBeforeRead = -1;
  int Waiting = 0;
  if (ioctl(Other, FIONREAD, &Waiting) != 0) return;
  char Taken[256];
  while (Waiting > 0) {
    const ssize_t Count = RealRead(Other, Taken, std::min(sizeof Taken, static_cast<size_t>(Waiting)));
    if (Count <= 0) return;
    Waiting -= static_cast<int>(Count);
  }
}

// Whether the next ppoll first sends the calling thread SIGCONT, and how
// many ppoll calls have been made.
volatile sig_atomic_t ContinueBeforeNextWait = 0;
std::atomic<int> WaitCalls{0};
// Whether the next tcsetattr first sends this process SIGCONT, and whether
// it has.
volatile sig_atomic_t ContinueAtNextChange = 0;
volatile sig_atomic_t ContinueSent = 0;

}  // namespace

extern "C" ssize_t read(int Fd, void* Buffer, size_t Count) {
  TakeWhatWaitsBeforeThisRead(Fd);
  return RealRead(Fd, Buffer, Count);
}

extern "C" ssize_t __read_chk(int Fd, void* Buffer, size_t Count, size_t /*Room*/) {
  return read(Fd, Buffer, Count);
}

extern "C" ssize_t recv(int Fd, void* Buffer, size_t Count, int Flags) {
  TakeWhatWaitsBeforeThisRead(Fd);
  return RealReceive(Fd, Buffer, Count, Flags);
}

extern "C" ssize_t __recv_chk(int Fd, void* Buffer, size_t Count, size_t /*Room*/, int Flags) {
  return recv(Fd, Buffer, Count, Flags);
}

// The C library declares the descriptors of a poll as written only, so
// that GCC takes reading them for reading memory not yet set; clang has
// no such warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

extern "C" int poll(pollfd* Fds, nfds_t Count, int Timeout) {
  if (FailThisWait(Fds, Count)) return -1;
  return RealPoll(Fds, Count, Timeout);
}

extern "C" int __poll_chk(pollfd* Fds, nfds_t Count, int Timeout, size_t /*Room*/) {
  return poll(Fds, Count, Timeout);
}

extern "C" int ppoll(pollfd* Fds, nfds_t Count, const timespec* Timeout, const sigset_t* Mask) {
  ++WaitCalls;
  if (ContinueBeforeNextWait != 0) {
    ContinueBeforeNextWait = 0;
    raise(SIGCONT);
  }
  if (FailThisWait(Fds, Count)) return -1;
  return RealPpoll(Fds, Count, Timeout, Mask);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

extern "C" int __ppoll_chk(pollfd* Fds, nfds_t Count, const timespec* Timeout, const sigset_t* Mask,
                           size_t /*Room*/) {
  return ppoll(Fds, Count, Timeout, Mask);
}

extern "C" pid_t tcgetpgrp(int Fd) {
  const pid_t Foreground = RealForegroundOf(Fd);
  if (BackgroundAfterNextLook != 0) {
    const pid_t Other = BackgroundAfterNextLook;
    BackgroundAfterNextLook = 0;
    tcsetpgrp(Fd, Other);
  }
  return Foreground;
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

// How the test's side of the console's input is made: its kind of input.
enum class TInput : uint8_t { Pipe, PipeLeftNonBlocking, Terminal, Socket };

// A console whose input is a socket (one end of a pair, the other the
// test's keyboard), its output a pipe.
void OpenSocketConsole(TestTerminal& Console) {
  int Ends[2];
  int Output[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends) != 0 || pipe(Output) != 0)
    throw std::runtime_error("socketpair or pipe failed");
  Console.ConsoleInFd = Ends[0];
  Console.KeyboardFd = Ends[1];
  Console.ScreenFd = Output[0];
  Console.ConsoleOutFd = Output[1];
  Console.StartReading();
  ConsoleInit(Console.ConsoleInFd, Console.ConsoleOutFd);
}

// Another reader of the same input (a second program on the terminal, one
// that shares the pipe) takes its bytes between the poll that saw them and
// the read: the read does not wait for the next key, the empty input is
// not its end, and the key that comes later is read. A read that waits is
// let go by a key after 2 s. The input's description, which the other
// reader may share, is left as it was found.
TEST(ConsoleRace, InputEmptiedBetweenPollAndReadNeitherWaitsNorEnds) {
  struct Case {
    const char* Name;
    TInput Input;
  };
  const Case Cases[] = {
      {"a pipe", TInput::Pipe},
      {"a pipe that an earlier program left non-blocking", TInput::PipeLeftNonBlocking},
      {"a terminal", TInput::Terminal},
      {"a socket", TInput::Socket},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TestTerminal Console;
    switch (C.Input) {
      case TInput::Pipe:
      case TInput::PipeLeftNonBlocking: OpenPipeConsole(Console); break;
      case TInput::Terminal: OPEN_PTY_CONSOLE_OR_SKIP(Console, 80, 24); break;
      case TInput::Socket: OpenSocketConsole(Console); break;
    }
    if (C.Input == TInput::PipeLeftNonBlocking) {
      ASSERT_EQ(fcntl(Console.ConsoleInFd, F_SETFL, fcntl(Console.ConsoleInFd, F_GETFL) | O_NONBLOCK), 0);
    }
    const int FlagsBefore = fcntl(Console.ConsoleInFd, F_GETFL);
    Console.Type("9");
    EmptiedBeforeRead = Console.ConsoleInFd;
    std::atomic<bool> Returned{false};
    std::atomic<bool> LetGo{false};
    std::thread Watch([&] {
      const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!Returned && std::chrono::steady_clock::now() < Limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (Returned) return;
      LetGo = true;
      Console.Type("x");
    });
    bool Pressed = true;
    EXPECT_NO_THROW(Pressed = KeyPressed());
    Returned = true;
    Watch.join();
    EXPECT_FALSE(LetGo) << "the read waited for the next key";
    EXPECT_FALSE(Pressed);
    EXPECT_EQ(EmptiedBeforeRead, -1) << "the read came";
    EmptiedBeforeRead = -1;
    Console.Type(C.Input == TInput::Terminal ? "7\r" : "7\n");
    uint32_t Value = 0;
    bool Read = false;
    EXPECT_NO_THROW(Read = ReadUnsigned(Value));
    EXPECT_TRUE(Read) << "the empty input was taken for its end";
    EXPECT_EQ(Value, 7u);
    EXPECT_EQ(fcntl(Console.ConsoleInFd, F_GETFL), FlagsBefore) << "the input's description while in use";
    ConsoleDone();
    EXPECT_EQ(fcntl(Console.ConsoleInFd, F_GETFL), FlagsBefore) << "the input's description after the end";
  }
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

// A wait for input that fails (no memory for it, say) is a read failure,
// not the end of the input: on pipes (a plain poll) and on a terminal (the
// wait that a continue or a resize ends).
TEST(ConsoleRace, AWaitThatFailsIsAReadFailure) {
  for (const bool Terminal : {false, true}) {
    SCOPED_TRACE(Terminal ? "a terminal" : "pipes");
    TestTerminal Console;
    if (Terminal) {
      OPEN_PTY_CONSOLE_OR_SKIP(Console, 80, 24);
    } else {
      OpenPipeConsole(Console);
    }
    WaitError = ENOMEM;
    WaitFailsOn = Console.ConsoleInFd;
    bool Raised = false;
    uint32_t Value = 0;
    try {
      ReadUnsigned(Value);
    } catch (const EInOutError& Failure) {
      Raised = Failure.Failure() == TInOutFailure::ReadFailed;
    }
    EXPECT_EQ(WaitFailsOn, -1) << "the wait came";
    WaitFailsOn = -1;
    EXPECT_TRUE(Raised);
    ConsoleDone();
  }
}

// The program is moved to the background right after the stop handler has
// seen it in the foreground, before it puts the settings back: the change
// goes through all the same (SIGTTOU held, so it cannot stop the program
// there with the terminal raw), and the stop comes after it. The console
// runs in a process group of its own, the foreground of a session whose
// leader, the child, takes the foreground back in the gap, checks the
// settings while the console is stopped, and continues it.
TEST(ConsoleRace, MoveToTheBackgroundBeforeTheChangeStillPutsTheSettingsBack) {
  int Master = -1;
  int Slave = -1;
  if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPtySkip;
  const pid_t Leader = fork();
  ASSERT_GE(Leader, 0);
  if (Leader == 0) {
    if (setsid() < 0 || ioctl(Slave, TIOCSCTTY, 0) != 0) _exit(20);
    termios Found{};
    if (tcgetattr(Slave, &Found) != 0) _exit(21);
    int Go[2];
    if (pipe(Go) != 0) _exit(22);
    const pid_t Console = fork();
    if (Console < 0) _exit(23);
    if (Console == 0) {
      close(Go[1]);
      char Byte = 0;
      if (setpgid(0, 0) != 0 || RealRead(Go[0], &Byte, 1) != 1) _exit(30);
      for (const int Signal : {SIGTSTP, SIGTTOU, SIGCONT}) signal(Signal, SIG_DFL);
      ConsoleInit(Slave, Slave);
      BackgroundAfterNextLook = getsid(0);  // the leader's group
      raise(SIGTSTP);
      // Continued: the terminal taken over again, then the normal end.
      termios Running{};
      if (tcgetattr(Slave, &Running) != 0 || (Running.c_lflag & ICANON) != 0) _exit(31);
      ConsoleDone();
      _exit(0);
    }
    close(Go[0]);
    if ((setpgid(Console, Console) != 0 && errno != EACCES) || tcsetpgrp(Slave, Console) != 0) _exit(24);
    if (write(Go[1], "g", 1) != 1) _exit(25);
    int Status = 0;
    if (waitpid(Console, &Status, WUNTRACED) != Console || !WIFSTOPPED(Status)) _exit(10);  // it stopped
    termios WhileStopped{};
    if (tcgetattr(Slave, &WhileStopped) != 0 || WhileStopped.c_lflag != Found.c_lflag) _exit(11);
    if (tcsetpgrp(Slave, Console) != 0 || kill(Console, SIGCONT) != 0) _exit(26);
    if (waitpid(Console, &Status, 0) != Console) _exit(27);
    if (!WIFEXITED(Status)) _exit(12);
    _exit(WEXITSTATUS(Status));
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Leader, &Status, 0), Leader);
  ASSERT_TRUE(WIFEXITED(Status)) << Status;
  EXPECT_NE(WEXITSTATUS(Status), 10) << "the console did not stop";
  EXPECT_NE(WEXITSTATUS(Status), 11) << "the settings were not put back while stopped";
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  close(Master);
  close(Slave);
}

// A continue that comes just before the reading's wait, after its look at
// the disturbances (held until the wait lets it through), still ends the
// wait: the window is shown again at once, not at the next key.
TEST(ConsoleRace, ContinueJustBeforeTheWaitShowsTheWindowAgain) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  WriteText("Choose:");
  GotoXY(1, 12);
  Pty.DrainUntil("Choose:");
  ContinueBeforeNextWait = 1;
  bool ShownAgain = false;
  std::thread Typist([&] {
    ShownAgain = Pty.DrainUntil("Choose:").find("Choose:") != std::string::npos;
    Pty.Type("5\r");
  });
  uint32_t Value = 0;
  EXPECT_TRUE(ReadUnsigned(Value));
  Typist.join();
  EXPECT_EQ(ContinueBeforeNextWait, 0) << "the wait came";
  ContinueBeforeNextWait = 0;
  EXPECT_TRUE(ShownAgain) << "the window was not shown again before the next key";
  EXPECT_EQ(Value, 5u);
}

// The reading's timed waits last their time: after a lone Escape it waits
// its 40 ms, then the rest of the second in which a sequence may still
// join it, in a few waits, not in a busy loop of short ones.
TEST(ConsoleRace, TimedWaitsOfTheReadingLastTheirTime) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  WaitCalls = 0;
  std::thread Typist([&] {
    Pty.Type("\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Pty.Type("4\r");
  });
  uint32_t Value = 0;
  EXPECT_TRUE(ReadUnsigned(Value));
  Typist.join();
  EXPECT_EQ(Value, 4u);
  EXPECT_LE(WaitCalls.load(), 8) << "waits in 300 ms";
}

}  // namespace
