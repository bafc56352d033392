// The console at the moments that a race would otherwise hit only now and
// then, and under failures that a test cannot otherwise bring about:
// another reader empties the input between the poll that saw bytes and the
// read, a continue comes inside the stop handler before the stop is asked
// for or after, before it is made, or just before the menu's wait, the
// program is moved to the background between the look at the foreground
// and the change of the settings, or right before the change that takes
// the terminal over again, a signal comes right after a change of the
// settings or while the output's write waits for room, the terminal
// refuses the settings, and the wait for input fails. This program puts
// its own read(2), recv(2), poll(2), ppoll(2), sigpending(2), tcgetpgrp(3)
// and tcsetattr(3) in front of the C library's (and the checking forms
// that _FORTIFY_SOURCE calls instead), so that a test can make the other
// side act, or the call fail, at that very moment, and count the waits;
// unarmed, each only calls the library's. Built apart from the other unit
// tests for that reason.
//
// Its tests are grouped by the part whose behaviour each checks, a suite
// for each: KeyboardRace (the read and the waits for input), SignalGuardRace
// (the handlers and the menu's wait), SessionRace (what the start guards)
// and TerminalModeRace (the changes of the settings in the foreground).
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
#include "support/Checks.h"
#include "support/ScreenReader.h"
#include "support/TestTerminal.h"
#include "support/TimeSymbols.h"

namespace {

using TRead = ssize_t (*)(int, void*, size_t);
using TReceive = ssize_t (*)(int, void*, size_t, int);
using TPoll = int (*)(pollfd*, nfds_t, int);
using TPpoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
using TSetAttributes = int (*)(int, int, const termios*);
using TForegroundOf = pid_t (*)(int);
using TPending = int (*)(sigset_t*);

// The library's calls, found before any test runs (dlsym is not for a
// signal handler).
const TRead RealRead = reinterpret_cast<TRead>(dlsym(RTLD_NEXT, "read"));
const TReceive RealReceive = reinterpret_cast<TReceive>(dlsym(RTLD_NEXT, "recv"));
const TPoll RealPoll = reinterpret_cast<TPoll>(dlsym(RTLD_NEXT, "poll"));
const TPpoll RealPpoll = reinterpret_cast<TPpoll>(dlsym(RTLD_NEXT, PPOLL_SYMBOL));
const TSetAttributes RealSetAttributes = reinterpret_cast<TSetAttributes>(dlsym(RTLD_NEXT, "tcsetattr"));
const TForegroundOf RealForegroundOf = reinterpret_cast<TForegroundOf>(dlsym(RTLD_NEXT, "tcgetpgrp"));
const TPending RealPending = reinterpret_cast<TPending>(dlsym(RTLD_NEXT, "sigpending"));

// The process group that the next look at the foreground of a terminal
// makes its foreground, right after the look (0: none).
volatile sig_atomic_t BackgroundAfterNextLook = 0;

// The process group that the next change to settings without ICANON (the
// console's own, raw) makes the terminal's foreground first (0: none).
volatile sig_atomic_t BackgroundBeforeNextRawChange = 0;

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
// The descriptor whose next wait a signal interrupts (-1: none), and which
// signal this process is sent then.
volatile sig_atomic_t SignalInWaitOn = -1;
volatile sig_atomic_t SignalInWait = 0;

// Whether this wait is the one to fail; the one to be interrupted is,
// with EINTR, once the signal's handler has run.
bool FailThisWait(const pollfd* Fds, nfds_t Count) {
  for (nfds_t I = 0; I < Count; ++I) {
    if (WaitFailsOn >= 0 && SameFile(Fds[I].fd, WaitFailsOn)) {
      WaitFailsOn = -1;
      errno = WaitError;
      return true;
    }
    if (SignalInWaitOn >= 0 && Fds[I].fd == SignalInWaitOn) {
      SignalInWaitOn = -1;
      errno = EINTR;
      kill(getpid(), SignalInWait);  // handled before kill returns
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
// Whether the next tcsetattr, or the next sigpending, first sends this
// process SIGCONT, and whether one has.
volatile sig_atomic_t ContinueAtNextChange = 0;
volatile sig_atomic_t ContinueAtNextPendingLook = 0;
volatile sig_atomic_t ContinueSent = 0;
// The signal that the next tcsetattr sends this process once the change is
// made (0: none).
volatile sig_atomic_t SignalAfterNextChange = 0;
// The errno with which the next tcsetattr fails, changing nothing (0: none).
volatile sig_atomic_t NextChangeFails = 0;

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

// __ppoll_chk, under the name the C library's headers bind it to.
extern "C" int CheckedPpoll(pollfd* Fds, nfds_t Count, const timespec* Timeout, const sigset_t* Mask,
                            size_t Room) __asm__(PPOLL_CHK_SYMBOL);
extern "C" int CheckedPpoll(pollfd* Fds, nfds_t Count, const timespec* Timeout, const sigset_t* Mask,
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
  if (NextChangeFails != 0) {
    errno = NextChangeFails;
    NextChangeFails = 0;
    return -1;
  }
  if (BackgroundBeforeNextRawChange != 0 && (Settings->c_lflag & ICANON) == 0) {
    const pid_t Other = BackgroundBeforeNextRawChange;
    BackgroundBeforeNextRawChange = 0;
    tcsetpgrp(Fd, Other);
  }
  const int Result = RealSetAttributes(Fd, When, Settings);
  if (SignalAfterNextChange != 0) {
    const int Signal = SignalAfterNextChange;
    SignalAfterNextChange = 0;
    const int Error = errno;
    kill(getpid(), Signal);
    errno = Error;
  }
  return Result;
}

extern "C" int sigpending(sigset_t* Pending) {
  if (ContinueAtNextPendingLook != 0) {
    ContinueAtNextPendingLook = 0;
    ContinueSent = 1;
    kill(getpid(), SIGCONT);
  }
  return RealPending(Pending);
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
TEST(KeyboardRace, InputEmptiedBetweenPollAndReadNeitherWaitsNorEnds) {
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

// A wait for input that fails (no memory for it, say) is a read failure,
// not the end of the input: on pipes (a plain poll) and on a terminal (the
// wait that a continue or a resize ends).
TEST(KeyboardRace, AWaitThatFailsIsAReadFailure) {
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

// The reading's timed waits last their time: after a lone Escape it waits
// its 40 ms, then the rest of the second in which a sequence may still
// join it, in a few waits, not in a busy loop of short ones.
TEST(KeyboardRace, TimedWaitsOfTheReadingLastTheirTime) {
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

// A continue that comes inside the stop handler discards the stop: the
// program goes on, the terminal taken over again, instead of staying
// stopped with no continue to come. It may come before the stop is asked
// for (where the handler looks for one already pending) or after, while
// the settings go back (the stop asked for, not yet made).
TEST(SignalGuardRace, ContinueInsideTheStopHandlerGoesOn) {
  struct Case {
    const char* Name;
    volatile sig_atomic_t* Hook;
  };
  for (const Case& C : {Case{"before the stop is asked for", &ContinueAtNextPendingLook},
                        Case{"while the settings go back", &ContinueAtNextChange}}) {
    SCOPED_TRACE(C.Name);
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
      if (write(Ready[1], "r", 1) != 1) _exit(3);
      // The stop from where nothing is held (as where the program runs,
      // not in the menu's wait): the next look or change is the handler's.
      *C.Hook = 1;
      raise(SIGTSTP);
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
    // The key is read only by a child that went on.
    const char Keys[] = "w";
    ASSERT_EQ(write(Master, Keys, 1), 1);
    std::string Screen;
    int Status = 0;
    bool Stopped = false;
    for (int Tries = 0; Tries < ScaledMs(5000) / 10 && Screen.find("went on") == std::string::npos; ++Tries) {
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
    EXPECT_PRED2(SameSettings, After, Before);
    close(Master);
    close(Slave);
  }
}

// A signal right after a change of the settings finds them to put back:
// a SIGTERM right after the change that takes the terminal over ends the
// program with them back, a SIGTTOU there (sent by someone else, after the
// change went through) stops it with them back, as the guard's stop does,
// and a SIGCONT right after the change that puts them back at the end,
// which could take the terminal over again, finds the guard gone. The
// console runs in a child; it ends by the signal, or with 0 after the end.
TEST(SignalGuardRace, SignalRightAfterAChangeLeavesTheFoundSettings) {
  struct Case {
    const char* Name;
    int Signal;
    bool AtTheEnd;  // else at the start
    bool Stops;     // the child stops, and goes on to the end after SIGCONT
  };
  for (const Case& C : {Case{"SIGTERM at the start", SIGTERM, false, false},
                        Case{"SIGTTOU at the start", SIGTTOU, false, true},
                        Case{"SIGCONT at the end", SIGCONT, true, false}}) {
    SCOPED_TRACE(C.Name);
    int Master = -1;
    int Slave = -1;
    if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPtySkip;
    termios Before{};
    ASSERT_EQ(tcgetattr(Slave, &Before), 0);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      if (C.Stops && setpgid(0, 0) != 0) _exit(5);  // so that the stop stops it
      signal(C.Signal, SIG_DFL);
      if (!C.AtTheEnd) SignalAfterNextChange = C.Signal;
      ConsoleInit(Slave, Slave);
      termios Running{};
      if (tcgetattr(Slave, &Running) != 0 || (Running.c_lflag & ICANON) != 0) _exit(3);
      if (C.AtTheEnd) SignalAfterNextChange = C.Signal;
      ConsoleDone();
      _exit(0);
    }
    int Status = 0;
    if (C.Stops) {
      ASSERT_EQ(waitpid(Child, &Status, WUNTRACED), Child);
      EXPECT_TRUE(WIFSTOPPED(Status)) << Status;
      termios Stopped{};
      ASSERT_EQ(tcgetattr(Slave, &Stopped), 0);
      EXPECT_PRED2(SameSettings, Stopped, Before) << "stopped with the settings changed";
      if (WIFSTOPPED(Status)) {
        ASSERT_EQ(SignalChild(Child, SIGCONT), 0);
        ASSERT_EQ(waitpid(Child, &Status, 0), Child);
      }
    } else {
      ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    }
    if (C.AtTheEnd || C.Stops) {
      EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == C.Signal) << Status;
    }
    termios After{};
    ASSERT_EQ(tcgetattr(Slave, &After), 0);
    EXPECT_PRED2(SameSettings, After, Before);
    close(Master);
    close(Slave);
  }
}

// A stop while the output's write waits for room (a non-blocking output
// that met EAGAIN) leaves the write loop's errno as it was: once the
// program continues, the write goes on and everything arrives, and the
// console ends with 0, not with a write failure (217). The output is a
// pipe, which the test reads only once the program has stopped.
TEST(SignalGuardRace, StopWhileAWriteWaitsForRoomIsNoFailure) {
  int Master = -1;
  int Slave = -1;
  if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPtySkip;
  int Output[2];
  ASSERT_EQ(pipe(Output), 0);
  ASSERT_EQ(fcntl(Output[1], F_SETFL, fcntl(Output[1], F_GETFL) | O_NONBLOCK), 0);
  constexpr int Rows = 4000;  // of 40 bytes: more than a pipe holds
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    close(Output[0]);
    if (setpgid(0, 0) != 0) _exit(5);  // so that the stop stops it
    signal(SIGTSTP, SIG_DFL);
    signal(SIGCONT, SIG_DFL);
    ConsoleInit(Slave, Output[1]);
    SignalInWait = SIGTSTP;
    SignalInWaitOn = Output[1];
    try {
      for (int Row = 0; Row < Rows; ++Row) WriteText("a row of forty bytes, written on and on ");
      ConsoleDone();
    } catch (const EInOutError&) {
      ConsoleRestore();
      _exit(217);
    }
    _exit(SignalInWaitOn == -1 ? 0 : 4);
  }
  close(Output[1]);
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, WUNTRACED), Child);
  ASSERT_TRUE(WIFSTOPPED(Status)) << Status;
  ASSERT_EQ(kill(Child, SIGCONT), 0);
  std::string Written;
  char Bytes[4096];
  for (ssize_t Count = 0; (Count = RealRead(Output[0], Bytes, sizeof Bytes)) > 0;)
    Written.append(Bytes, static_cast<size_t>(Count));
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  EXPECT_GE(Written.size(), static_cast<size_t>(Rows) * 40);
  close(Output[0]);
  close(Master);
  close(Slave);
}

// A continue that comes just before the reading's wait, after its look at
// the disturbances (held until the wait lets it through), still ends the
// wait: the window is shown again at once, not at the next key.
TEST(SignalGuardRace, ContinueJustBeforeTheWaitShowsTheWindowAgain) {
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

// A terminal that refuses the settings leaves nothing to guard: a signal
// that ends the program then ends it as it would without the console,
// writing nothing (no cursor move to a row below what was drawn, on a
// screen whose settings the program never owned).
TEST(SessionRace, TerminalThatRefusesTheSettingsIsNotGuarded) {
  int Master = -1;
  int Slave = -1;
  if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPtySkip;
  termios Before{};
  ASSERT_EQ(tcgetattr(Slave, &Before), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    signal(SIGTERM, SIG_DFL);
    NextChangeFails = EIO;
    ConsoleInit(Slave, Slave);
    WriteText("drawn");
    raise(SIGTERM);
    _exit(3);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGTERM) << Status;
  termios After{};
  ASSERT_EQ(tcgetattr(Slave, &After), 0);
  EXPECT_PRED2(SameSettings, After, Before);
  ASSERT_EQ(fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK), 0);
  ScreenReader Screen(80, 24);
  char Bytes[4096];
  for (ssize_t Count = 0; (Count = RealRead(Master, Bytes, sizeof Bytes)) > 0;)
    Screen.Feed(std::string_view(Bytes, static_cast<size_t>(Count)));
  EXPECT_EQ(Screen.Text(1, 5, 1), "drawn");
  EXPECT_EQ(Screen.CursorX(), 6) << "the cursor moved by the end";
  EXPECT_EQ(Screen.CursorY(), 1) << "the cursor moved by the end";
  close(Master);
  close(Slave);
}

// For a test whose child leads the session of the pseudo-terminal `Slave`
// and plays the shell: forks the console's process into a process group of
// its own, made the terminal's foreground, with the job signals at their
// defaults. The console starts, `Arm` sets up the moment for an
// interposed call (the leader's group is getsid(0)), and the console
// raises `Stop`; once continued in the foreground it wants the terminal
// raw (else it exits with 31) and ends with 0. Returns the console's pid;
// the leader exits with 22 to 25 when it cannot start it.
pid_t StartStoppingConsole(int Slave, void (*Arm)(), int Stop) {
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
    Arm();
    raise(Stop);
    // Continued in the foreground: the terminal taken over, then the end.
    termios Running{};
    if (tcgetattr(Slave, &Running) != 0 || (Running.c_lflag & ICANON) != 0) _exit(31);
    ConsoleDone();
    _exit(0);
  }
  close(Go[0]);
  if ((setpgid(Console, Console) != 0 && errno != EACCES) || tcsetpgrp(Slave, Console) != 0) _exit(24);
  if (write(Go[1], "g", 1) != 1) _exit(25);
  close(Go[1]);
  return Console;
}

// The program is moved to the background right after the stop handler has
// seen it in the foreground, before it puts the settings back: the change
// goes through all the same (SIGTTOU held, so it cannot stop the program
// there with the terminal raw), and the stop comes after it. The console
// runs in a process group of its own, the foreground of a session whose
// leader, the child, takes the foreground back in the gap, checks the
// settings while the console is stopped, and continues it.
TEST(TerminalModeRace, MoveToTheBackgroundBeforeTheChangeStillPutsTheSettingsBack) {
  int Master = -1;
  int Slave = -1;
  if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPtySkip;
  const pid_t Leader = fork();
  ASSERT_GE(Leader, 0);
  if (Leader == 0) {
    if (setsid() < 0 || ioctl(Slave, TIOCSCTTY, 0) != 0) _exit(20);
    termios Found{};
    if (tcgetattr(Slave, &Found) != 0) _exit(21);
    const pid_t Console = StartStoppingConsole(
        Slave, [] { BackgroundAfterNextLook = getsid(0); }, SIGTSTP);
    int Status = 0;
    if (waitpid(Console, &Status, WUNTRACED) != Console || !WIFSTOPPED(Status)) _exit(10);  // it stopped
    termios WhileStopped{};
    if (tcgetattr(Slave, &WhileStopped) != 0 || !SameSettings(WhileStopped, Found)) _exit(11);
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

// The program, stopped and brought back to the foreground, is moved to
// the background again right before its change that takes the terminal
// over: the change is not made, and it stops (SIGTTOU) until it is in the
// foreground again, whichever stop it continued from: one the guard did
// not see (SIGSTOP), its stop handler's for SIGTSTP, and that for SIGTTOU,
// which holds SIGTTOU. The console runs in a process group of its own,
// the foreground of a session whose leader, the child, plays the shell:
// it takes the terminal back while the console is stopped and puts its own
// settings back, gives it the terminal and continues it, checks the
// settings once the console has stopped again, and then brings it to the
// foreground for good.
TEST(TerminalModeRace, MoveToTheBackgroundRightBeforeTheTakeOverStopsTheProgramInstead) {
  enum TLeaderSays : uint8_t {
    TakenOverInTheForeground = 0,
    NoFirstStop = 10,
    NotStoppedByTtou = 11,
    SettingsTaken = 12,
  };
  for (const int FirstStop : {SIGSTOP, SIGTSTP, SIGTTOU}) {
    SCOPED_TRACE(strsignal(FirstStop));
    int Master = -1;
    int Slave = -1;
    if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPtySkip;
    const pid_t Leader = fork();
    ASSERT_GE(Leader, 0);
    if (Leader == 0) {
      if (setsid() < 0 || ioctl(Slave, TIOCSCTTY, 0) != 0) _exit(20);
      signal(SIGTTOU, SIG_IGN);  // as a shell: it takes the terminal back from the background
      termios Found{};
      if (tcgetattr(Slave, &Found) != 0) _exit(21);
      const pid_t Console = StartStoppingConsole(
          Slave, [] { BackgroundBeforeNextRawChange = getsid(0); }, FirstStop);
      int Status = 0;
      if (waitpid(Console, &Status, WUNTRACED) != Console || !WIFSTOPPED(Status)) _exit(NoFirstStop);
      if (tcsetpgrp(Slave, getpgrp()) != 0 || tcsetattr(Slave, TCSANOW, &Found) != 0 ||
          tcsetpgrp(Slave, Console) != 0 || kill(Console, SIGCONT) != 0)
        _exit(26);
      if (waitpid(Console, &Status, WUNTRACED) != Console || !WIFSTOPPED(Status) ||
          WSTOPSIG(Status) != SIGTTOU)
        _exit(NotStoppedByTtou);
      termios Now{};
      if (tcgetattr(Slave, &Now) != 0 || !SameSettings(Now, Found)) _exit(SettingsTaken);
      if (tcsetpgrp(Slave, Console) != 0 || kill(Console, SIGCONT) != 0) _exit(27);
      if (waitpid(Console, &Status, 0) != Console) _exit(28);
      if (!WIFEXITED(Status)) _exit(13);
      _exit(WEXITSTATUS(Status));
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Leader, &Status, 0), Leader);
    ASSERT_TRUE(WIFEXITED(Status)) << Status;
    EXPECT_EQ(WEXITSTATUS(Status), TakenOverInTheForeground) << "the leader says " << WEXITSTATUS(Status);
    close(Master);
    close(Slave);
  }
}

}  // namespace
