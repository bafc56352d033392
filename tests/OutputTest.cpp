// The output (console/Output.*): the colour sent only when it changes and
// the foreground it fixes, every write sent at once, and the write loop,
// which sends every byte in order however the terminal takes them and
// fails once the output is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "Errors.h"
#include "console/Console.h"
#include "console/OutputInternal.h"
#include "support/ChildConsole.h"
#include "support/ScreenReader.h"
#include "support/TestTerminal.h"

namespace {

int Count(const std::string& Text, const std::string& Part) {
  int N = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++N;
  return N;
}

// Enough lines to fill a pseudo-terminal's buffer many times over, so that
// the console's writes meet a full terminal again and again.
void WriteManyLines() {
  for (int Line = 0; Line < 2500; ++Line) {
    WriteText(std::to_string(Line) + ": " + std::string(70, static_cast<char>('a' + Line % 26)));
    WriteLn();
  }
}

// How many times SIGALRM has cut into the test.
volatile sig_atomic_t Alarms = 0;

void OnAlarm(int /*Signal*/) { Alarms = Alarms + 1; }

// A way in which a terminal takes the console's writes. Each is a test of
// its own, so that they run side by side: the reader's stall of 1.2 s is
// most of each one's time.
struct TTakingCase {
  const char* Name;  // of the test
  const char* Says;
  bool NonBlocking;
  bool Interrupted;
};

const TTakingCase TakingCases[] = {
    {"NonBlockingReaderStalled", "non-blocking, the reader stalled for 1.2 s", true, false},
    {"CutShortBySignals", "cut short by a signal every millisecond", false, true},
    {"Both", "both", true, true},
};

// For gtest's messages: what the case is.
void PrintTo(const TTakingCase& Case, std::ostream* Out) { *Out << Case.Says; }

class EveryByteArrives : public testing::TestWithParam<TTakingCase> {};

}  // namespace

TEST(Output, ColourIsSentOnlyWhenItChanges) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  ScreenReader Screen(80, 25);
  TextBackground(1);
  WriteChar('a');
  TextBackground(1);
  WriteChar('b');
  TextBackground(4);
  TextBackground(1);
  WriteChar('c');
  std::string Sent = Pipes.Drain();
  EXPECT_EQ(Count(Sent, "m"), 1) << "one colour for three characters";
  TextBackground(5);
  WriteChar('d');
  TextBackground(0);
  WriteChar('e');
  Sent += Pipes.Drain();
  EXPECT_EQ(Count(Sent, "m"), 3);
  Screen.Feed(Sent);
  EXPECT_EQ(Screen.Background(1, 1), 1);
  EXPECT_EQ(Screen.Background(3, 1), 1);
  EXPECT_EQ(Screen.Background(4, 1), 5);
  EXPECT_EQ(Screen.Background(5, 1), 0);
}

TEST(Output, TextIsLightGreyWhateverTheTerminalsOwnForeground) {
  // The first thing written fixes the foreground, whichever call writes it;
  // later colour changes leave it alone.
  struct Case {
    const char* Call;
    void (*Make)();
  };
  const Case Cases[] = {
      {"WriteText", [] { WriteText("abc"); }},
      {"WriteChar",
       [] {
         WriteChar('a');
         WriteChar('b');
         WriteChar('c');
       }},
      {"WriteNumber", [] { WriteNumber(123); }},
      {"ClrScr then WriteText",
       [] {
         ClrScr();
         WriteText("abc");
       }},
      {"TextBackground then WriteText",
       [] {
         TextBackground(4);
         WriteText("abc");
       }},
  };
  for (const Case& C : Cases) {
    TestTerminal Pty;
    OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
    ScreenReader Screen(80, 24);
    C.Make();
    TextBackground(2);
    WriteChar('x');
    TextBackground(0);
    WriteChar('y');
    Screen.Feed(Pty.Drain());
    for (int X = 1; X <= 5; ++X) EXPECT_EQ(Screen.Foreground(X, 1), 7) << C.Call << ", column " << X;
  }
}

TEST(Output, EveryWriteReachesTheTerminalAtOnce) {
  // No frame buffer: what a call sends can be read the moment it returns.
  struct Case {
    const char* Call;
    void (*Make)();
    const char* Sent;  // bytes that must be among those read right after
  };
  const Case Cases[] = {
      {"WriteChar", [] { WriteChar('a'); }, "a"},
      {"WriteText", [] { WriteText("bc"); }, "bc"},
      {"WriteNumber", [] { WriteNumber(-42); }, "-42"},
      {"a colour then WriteChar",
       [] {
         TextBackground(4);
         WriteChar('d');
       },
       "\x1b[41m"},
      {"GotoXY then WriteChar",
       [] {
         GotoXY(10, 10);
         WriteChar('e');
       },
       "e"},
      {"WriteLn on the bottom row",
       [] {
         GotoXY(1, 25);
         WriteLn();
       },
       "\x1b"
       "D"},
      {"ClrScr", [] { ClrScr(); }, "\x1b[2J"},
      {"CursorOff", [] { CursorOff(); }, "\x1b[?25l"},
  };
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  for (const Case& C : Cases) {
    C.Make();
    EXPECT_NE(Pipes.Drain().find(C.Sent), std::string::npos) << C.Call;
  }
}

TEST(Output, RunLongerThanTheOutputBufferGoesOutWholeAndInOrder) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  std::string Run;
  for (int I = 0; I < 10000; ++I) Run += std::to_string(I % 10);
  PutBytes("<", 1);
  PutBytes(Run.data(), static_cast<int>(Run.size()));
  PutBytes(">", 1);
  FlushOutput();
  EXPECT_TRUE(Pipes.Drain() == "<" + Run + ">");
}

// Whatever the terminal does with a write (takes part of it, makes it wait
// with EAGAIN because an earlier program left it non-blocking and its
// reader stalls, or lets a signal cut it short with EINTR), every byte
// arrives, once and in order, and the write loop waits for room instead of
// trying again and again: its turns are counted, not its time, which a
// busy machine would hide.
TEST_P(EveryByteArrives, InOrderHoweverTheTerminalTakesThem) {
  const TTakingCase& C = GetParam();
  std::string Want;
  uint64_t WholeTurns = 0;  // on a pipe that takes every write whole: one a flush
  {
    TestTerminal Pipes;
    OpenPipeConsole(Pipes);
    WriteManyLines();
    ConsoleDone();
    WholeTurns = WriteAttempts();
    Want = Pipes.Drain();
  }
  SCOPED_TRACE(C.Says);
  int Master = -1;
  int Slave = -1;
  if (!OpenSizedPty(80, 25, Master, Slave)) GTEST_SKIP() << NoPtySkip;
  termios Settings{};
  ASSERT_EQ(tcgetattr(Slave, &Settings), 0);
  Settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as sent
  ASSERT_EQ(tcsetattr(Slave, TCSANOW, &Settings), 0);
  if (C.NonBlocking) {
    ASSERT_EQ(fcntl(Slave, F_SETFL, fcntl(Slave, F_GETFL) | O_NONBLOCK), 0);
  }
  // The reader takes nothing at first, then small pieces slowly.
  std::string Got;
  uint64_t Reads = 0;
  std::thread Reader([&] {
    sigset_t Alarm;
    sigemptyset(&Alarm);
    sigaddset(&Alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &Alarm, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char Buffer[700];
    while (Got.size() < Want.size() && std::chrono::steady_clock::now() < Limit) {
      pollfd Wait{Master, POLLIN, 0};
      if (poll(&Wait, 1, 100) <= 0) continue;
      const ssize_t Count = read(Master, Buffer, sizeof Buffer);
      if (Count <= 0) break;
      ++Reads;
      Got.append(Buffer, static_cast<size_t>(Count));
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  struct sigaction Before {};
  Alarms = 0;
  if (C.Interrupted) {
    struct sigaction Action {};
    Action.sa_handler = OnAlarm;  // no SA_RESTART: a blocked write returns early
    sigemptyset(&Action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &Action, &Before), 0);
    itimerval Every{{0, 1000}, {0, 1000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &Every, nullptr), 0);
  }
  uint64_t Turns = 0;
  try {
    ConsoleInit(Slave, Slave);
    WriteManyLines();
    ConsoleDone();
    Turns = WriteAttempts();
  } catch (const EInOutError& Failure) {
    ConsoleRestore();
    ADD_FAILURE() << "the output failed: " << Failure.Message();
  }
  if (C.Interrupted) {
    itimerval Off{};
    setitimer(ITIMER_REAL, &Off, nullptr);
    sigaction(SIGALRM, &Before, nullptr);
  }
  Reader.join();
  close(Slave);
  close(Master);
  // A turn beyond a flush's one follows a write that the terminal took
  // only part of or none of, after which the loop waits until the reader
  // has read, or a signal: at most two for each read and each signal. A
  // loop that tries again without waiting makes many thousands.
  const uint64_t Cut = static_cast<uint64_t>(Alarms);
  EXPECT_LE(Turns, WholeTurns + 2 * Reads + 2 * Cut) << "the wait for the stalled reader spun";
  ASSERT_EQ(Got.size(), Want.size());
  EXPECT_TRUE(Got == Want) << "the same bytes, in the same order";
  ScreenReader Screen(80, 25);
  Screen.Feed(Got);
  EXPECT_EQ(Screen.Text(1, 6, 24), "2499: ") << "the screen is right after";
}

INSTANTIATE_TEST_SUITE_P(Output, EveryByteArrives, testing::ValuesIn(TakingCases),
                         [](const testing::TestParamInfo<TTakingCase>& Info) {
                           return std::string(Info.param.Name);
                         });

TEST(Output, OutputToAPipeWithoutReaderEndsTheProgramWithTheSettingsBack) {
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
