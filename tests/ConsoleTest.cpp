#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "Errors.h"
#include "console/Console.h"
#include "console/KeyDecoder.h"
#include "console/KeyboardInternal.h"
#include "console/OutputInternal.h"
#include "console/ScreenInternal.h"
#include "console/TerminalMode.h"
#include "support/DrivenKeyboardClock.h"
#include "support/ScreenReader.h"
#include "support/ScreenText.h"
#include "support/TestTerminal.h"

namespace {

int Count(const std::string& Text, const std::string& Part) {
  int N = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++N;
  return N;
}

// How many descriptors the process has open.
int OpenFdCount() {
  int Count = 0;
  if (DIR* Fds = opendir("/proc/self/fd")) {
    while (const dirent* Entry = readdir(Fds))
      if (Entry->d_name[0] != '.') ++Count;
    closedir(Fds);
  }
  return Count - 1;  // the one that reads the list
}

// Feeds `Bytes` to `Screen` and counts the erases in them that a terminal
// may keep in its scrollback, each judged where the terminal's cursor
// stands when it comes: an erase of the whole display (tmux with its
// scroll-on-clear, the default, and VTE's keep what it takes off the screen;
// "3" drops the scrollback) and an erase below from the top-left cell
// (which tmux keeps the same way). libvterm keeps none of them, so the
// bytes are what shows whether a terminal would.
int ErasesKeptInScrollback(ScreenReader& Screen, std::string_view Bytes) {
  int Kept = 0;
  size_t Fed = 0;
  for (size_t At = Bytes.find("\x1b["); At != std::string_view::npos; At = Bytes.find("\x1b[", At + 2)) {
    size_t End = At + 2;
    while (End < Bytes.size() && ((Bytes[End] >= '0' && Bytes[End] <= '9') || Bytes[End] == ';')) ++End;
    if (End == Bytes.size() || Bytes[End] != 'J') continue;
    Screen.Feed(Bytes.substr(Fed, At - Fed));
    Fed = At;
    const std::string_view Which = Bytes.substr(At + 2, End - At - 2);
    const bool FromTopLeft = Screen.CursorX() == 1 && Screen.CursorY() == 1;
    if (Which == "2" || Which == "3" || ((Which.empty() || Which == "0") && FromTopLeft)) ++Kept;
  }
  Screen.Feed(Bytes.substr(Fed));
  return Kept;
}

// Reads all keys that wait, as ReadKey returns them.
std::string ReadWaitingKeys() {
  std::string Keys;
  while (KeyPressed()) Keys += ReadKey();
  return Keys;
}

}  // namespace

TEST(Console, ScreenSizeIsLearnedOrDefaults) {
  {
    TestTerminal Pipes;
    OpenPipeConsole(Pipes);
    EXPECT_EQ(ScreenWidth(), 80);
    EXPECT_EQ(ScreenHeight(), 25);
    EXPECT_FALSE(InputIsTerminal());
  }
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 100, 40);
  EXPECT_EQ(ScreenWidth(), 100);
  EXPECT_EQ(ScreenHeight(), 40);
  EXPECT_TRUE(InputIsTerminal());
}

TEST(Console, WindowIsRefusedUnlessItFits) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  Window(30, 1, 70, 70);
  EXPECT_EQ(WindowWidth(), 80);
  EXPECT_EQ(WindowHeight(), 24);
  Window(0, 1, 10, 10);
  Window(5, 5, 4, 10);
  EXPECT_EQ(WindowWidth(), 80);
  Window(30, 1, 70, 24);
  EXPECT_EQ(WindowWidth(), 41);
  EXPECT_EQ(WindowHeight(), 24);
}

TEST(Console, WritesLandInTheWindowAndGotoOutsideIsIgnored) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 80);
  ScreenReader Screen(80, 80);
  Window(30, 1, 70, 70);
  GotoXY(3, 2);
  WriteText("ab");
  Screen.Feed(Pty.Drain());  // each write reaches the terminal at once
  EXPECT_EQ(Screen.Text(32, 33, 2), "ab");
  GotoXY(42, 1);  // one past the right column
  GotoXY(1, 71);
  GotoXY(0, 5);
  WriteChar('c');
  WriteNumber(-4071);
  WriteNumber(0);
  Screen.Feed(Pty.Drain());
  EXPECT_EQ(Screen.Text(32, 40, 2), "abc-40710");
  EXPECT_EQ(WhereX(), 12);
  EXPECT_EQ(WhereY(), 2);
  WriteLn();
  WriteChar('d');
  Screen.Feed(Pty.Drain());
  EXPECT_EQ(Screen.At(30, 3), 'd') << "a line break goes to the window's left column";
  EXPECT_TRUE(Screen.Unknown().empty());
}

TEST(Console, ClrScrBlanksOnlyTheWindowInTheCurrentBackground) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 80);
  ScreenReader Screen(80, 80);
  WriteText("outside");
  Window(30, 1, 70, 70);
  WriteText("inside");
  TextBackground(4);
  ClrScr();
  WriteChar('x');
  Screen.Feed(Pty.Drain());
  EXPECT_EQ(Screen.Text(1, 7, 1), "outside");
  EXPECT_EQ(Screen.At(30, 1), 'x') << "the cursor is homed";
  EXPECT_EQ(Screen.Text(31, 36, 1), "      ");
  for (int Y : {1, 35, 70}) {
    EXPECT_EQ(Screen.Background(30, Y), 4);
    EXPECT_EQ(Screen.Background(70, Y), 4);
    EXPECT_EQ(Screen.Background(29, Y), 0);
    EXPECT_EQ(Screen.Background(71, Y), 0);
  }
  EXPECT_EQ(Screen.Background(30, 71), 0);
}

TEST(Console, LineBreakOnTheBottomRowScrollsOnlyTheWindow) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 80);
  ScreenReader Screen(80, 80);
  GotoXY(1, 1);
  WriteText("left of the window");
  Window(30, 1, 70, 70);
  GotoXY(1, 1);
  WriteText("top");
  GotoXY(1, 2);
  TextBackground(2);
  WriteText("second");
  TextBackground(0);
  GotoXY(1, 70);
  WriteText("bottom");
  WriteLn();
  WriteText("new");
  Screen.Feed(Pty.Drain());
  EXPECT_EQ(Screen.Text(1, 18, 1), "left of the window");
  EXPECT_EQ(Screen.Text(30, 35, 1), "second");
  EXPECT_EQ(Screen.Background(30, 1), 2) << "colours move with their rows";
  EXPECT_EQ(Screen.Text(30, 35, 69), "bottom");
  EXPECT_EQ(Screen.Text(30, 35, 70), "new   ");
  EXPECT_EQ(WhereY(), 70);
  EXPECT_EQ(Screen.Scrolls(), 0) << "the terminal itself never scrolled";
}

TEST(Console, LineBreakOnTheBottomRowOfTheWholeScreenScrollsIt) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  ScreenReader Screen(80, 24);
  WriteText("first");
  GotoXY(1, 24);
  WriteText("last");
  WriteLn();
  WriteText("next");
  Screen.Feed(Pty.Drain());
  EXPECT_EQ(Screen.Scrolls(), 1);
  EXPECT_EQ(Screen.Text(1, 4, 23), "last");
  EXPECT_EQ(Screen.Text(1, 5, 24), "next ");
  EXPECT_NE(Screen.Text(1, 5, 1), "first");
}

TEST(Console, WritingPastTheRightColumnWrapsInsideTheWindow) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 80);
  ScreenReader Screen(80, 80);
  Window(30, 1, 70, 70);
  GotoXY(40, 1);
  WriteText("abc");
  Screen.Feed(Pty.Drain());
  EXPECT_EQ(Screen.Text(69, 70, 1), "ab");
  EXPECT_EQ(Screen.At(30, 2), 'c');
  EXPECT_EQ(Screen.At(71, 1), ' ');
}

// After a character in the screen's last column the terminal's cursor
// waits to wrap, and where it then stands differs between terminals: the
// next placement must not count from the column after it.
TEST(Console, PlacementAfterTheLastColumnLandsWhereAsked) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  ScreenReader Screen(80, 24);
  struct Case {
    int Column;
    const char* Want;  // columns 71 to 80 of the row
  };
  for (const Case& C : {Case{75, "    x    e"}, Case{79, "        xe"}, Case{80, "         x"}}) {
    SCOPED_TRACE(C.Column);
    ClrScr();
    GotoXY(80, 3);
    WriteChar('e');
    GotoXY(C.Column, 3);
    WriteChar('x');
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(Screen.Text(71, 80, 3), C.Want);
  }
}

TEST(Console, ColourIsSentOnlyWhenItChanges) {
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

TEST(Console, TextIsLightGreyWhateverTheTerminalsOwnForeground) {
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

TEST(Console, EveryWriteReachesTheTerminalAtOnce) {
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

TEST(Console, CursorOffHidesTheCursorAndDoneLeavesItHidden) {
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

TEST(Console, KeyboardIsRawWhileActiveAndRestoredAfter) {
  TestTerminal Pty;
  OPEN_PTY_OR_SKIP(Pty, 80, 24);
  termios Before{};
  ASSERT_EQ(tcgetattr(Pty.ConsoleInFd, &Before), 0);
  const int FdsBefore = OpenFdCount();
  ConsoleInit(Pty.ConsoleInFd, Pty.ConsoleOutFd);
  termios Raw{};
  ASSERT_EQ(tcgetattr(Pty.ConsoleInFd, &Raw), 0);
  EXPECT_FALSE(Raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
  EXPECT_FALSE(Raw.c_iflag & (IXON | ICRNL));
  // Ctrl+C, Ctrl+Z, Ctrl+\ and Ctrl+S reach the program as characters.
  Pty.Type("\x03\x1a\x1c\x13");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadWaitingKeys(), "\x03\x1a\x1c\x13");
  ConsoleDone();
  termios After{};
  ASSERT_EQ(tcgetattr(Pty.ConsoleInFd, &After), 0);
  EXPECT_EQ(After.c_lflag, Before.c_lflag);
  EXPECT_EQ(After.c_iflag, Before.c_iflag);
  EXPECT_EQ(After.c_oflag, Before.c_oflag);
  EXPECT_EQ(After.c_cflag, Before.c_cflag);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(After.c_cc), sizeof After.c_cc),
            std::string(reinterpret_cast<const char*>(Before.c_cc), sizeof Before.c_cc));
  EXPECT_EQ(OpenFdCount(), FdsBefore) << "the console's own descriptors closed";
}

// An end whose last write fails (the output's reader gone, SIGPIPE
// ignored) has put the settings back by the time the failure leaves
// ConsoleDone: the report that the program then writes goes to a terminal
// as the user had it.
TEST(Console, DoneWhoseLastWriteFailsHasPutTheSettingsBackFirst) {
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
  EXPECT_EQ(WhenRaised.c_lflag, Before.c_lflag);
  EXPECT_EQ(WhenRaised.c_iflag, Before.c_iflag);
}

// The one restore puts back the settings found at start whole, whatever the
// console ran with. Its control flags the console changes only where a
// terminal lets them differ (CS8 on a serial line, which a pseudo-terminal
// keeps anyway), so here the settings run with differ in every part. It
// holds SIGTTOU only while it puts them back: a stop handler that went on
// with it held would change the terminal in the background.
TEST(Console, RestorePutsBackTheFoundSettingsWholeAndTheSignalMask) {
  TestTerminal Pty;
  OPEN_PTY_OR_SKIP(Pty, 80, 24);
  TTerminalSettings Settings;
  Settings.Fd = Pty.ConsoleInFd;
  ASSERT_EQ(tcgetattr(Settings.Fd, &Settings.Found), 0);
  Settings.Running = Settings.Found;
  Settings.Running.c_iflag ^= IXON;
  Settings.Running.c_oflag ^= ONLCR;
  Settings.Running.c_cflag ^= HUPCL | CLOCAL;
  Settings.Running.c_lflag ^= ECHO | ICANON;
  Settings.Running.c_cc[VMIN] = 5;
  Settings.Running.c_cc[VTIME] = 3;
  ASSERT_EQ(tcsetattr(Settings.Fd, TCSANOW, &Settings.Running), 0);
  Settings.Changed = 1;
  sigset_t MaskBefore;
  sigprocmask(SIG_SETMASK, nullptr, &MaskBefore);
  RestoreFoundSettings(Settings);
  sigset_t MaskAfter;
  sigprocmask(SIG_SETMASK, &MaskBefore, &MaskAfter);  // and put back, should it differ
  EXPECT_EQ(sigismember(&MaskAfter, SIGTTOU), sigismember(&MaskBefore, SIGTTOU));
  termios After{};
  ASSERT_EQ(tcgetattr(Settings.Fd, &After), 0);
  EXPECT_EQ(After.c_iflag, Settings.Found.c_iflag);
  EXPECT_EQ(After.c_oflag, Settings.Found.c_oflag);
  EXPECT_EQ(After.c_cflag, Settings.Found.c_cflag);
  EXPECT_EQ(After.c_lflag, Settings.Found.c_lflag);
  EXPECT_EQ(std::memcmp(After.c_cc, Settings.Found.c_cc, sizeof After.c_cc), 0);
}

TEST(Console, KeysArriveAsCharactersAndZeroCodePairs) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  EXPECT_FALSE(KeyPressed()) << "no key: no waiting";
  Pipes.Type(std::string("q\x1b[D\x1bOP") + std::string(1, '\0'));
  EXPECT_EQ(ReadWaitingKeys(), std::string("q\0K\0;\0\3", 7));
}

TEST(Console, SequenceSplitAcrossReadsStillDecodes) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  Pipes.Type("\x1b[");
  EXPECT_FALSE(KeyPressed());
  Pipes.Type("1");
  EXPECT_FALSE(KeyPressed());
  Pipes.Type("1~");
  EXPECT_EQ(ReadWaitingKeys(), std::string("\0;", 2));
}

TEST(Console, LoneEscapeIsAKeyOnceNothingFollowsInTime) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  const DrivenKeyboardClock Driven;
  Pipes.Type("\x1b");
  EXPECT_FALSE(KeyPressed()) << "the rest of a sequence may still come";
  AdvanceKeyboardClock(EscapeWaitMs - 1);
  EXPECT_FALSE(KeyPressed()) << "given before its wait was over";
  AdvanceKeyboardClock(1);
  EXPECT_EQ(ReadWaitingKeys(), "\x1b");
  // ReadKey waits out the pause by itself: the short wait, not the long one.
  Pipes.Type("\x1b");
  const int64_t Typed = KeyboardClockElapsed();
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_GE(KeyboardClockElapsed() - Typed, EscapeWaitMs);
  EXPECT_LT(KeyboardClockElapsed() - Typed, 2 * EscapeWaitMs);
}

TEST(Console, KeysBeyondTheQueueWaitUntilThereIsRoom) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  std::string Typed;
  for (int I = 0; I < 40; ++I)
    Typed += (I % 2 == 0) ? std::string("\x1b[A") : std::string(1, static_cast<char>('a' + I % 26));
  Pipes.Type(Typed);
  EXPECT_TRUE(KeyPressed());
  std::string Keys;
  while (KeyPressed()) Keys += ReadKey();
  std::string Want;
  for (int I = 0; I < 40; ++I)
    Want += (I % 2 == 0) ? std::string("\0H", 2) : std::string(1, static_cast<char>('a' + I % 26));
  EXPECT_EQ(Keys, Want);
}

TEST(Console, OverlongSequenceSplitAcrossReadsLeaksNothing) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  Pipes.Type("\x1b[" + std::string(40, '1'));
  EXPECT_FALSE(KeyPressed());
  Pipes.Type(std::string(30, ';') + "~x");
  EXPECT_EQ(ReadWaitingKeys(), "x");
}

TEST(Console, EndOfInputLeavesNoKeyAndStopsWaiting) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  Pipes.Type("z\x1b");
  Pipes.CloseKeyboard();
  EXPECT_TRUE(WaitForKey());
  EXPECT_EQ(ReadKey(), 'z');
  EXPECT_EQ(ReadKey(), 27) << "a lone Escape at the end of input";
  EXPECT_FALSE(WaitForKey());
  EXPECT_FALSE(KeyPressed());
}

// A terminal that hangs up (the other side of a pseudo-terminal closed, a
// line dropped) ends the input: a read there returns no bytes, as it does
// whenever nothing waits, and the hang-up tells the two apart. A read in
// the moment before the hang-up is whole fails instead (EIO), which ends
// the wait too. The console runs in a child, so that a wait that never
// ends fails the test within 5 s.
TEST(Console, TerminalThatHangsUpEndsTheInput) {
  int Master = -1;
  int Slave = -1;
  if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPtySkip;
  int Ready[2];
  ASSERT_EQ(pipe(Ready), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    close(Master);
    close(Ready[0]);
    ConsoleInit(Slave, Slave);
    if (write(Ready[1], "r", 1) != 1) _exit(3);
    int Status = 0;
    try {
      Status = WaitForKey() ? 1 : 0;
    } catch (const EInOutError&) {
      Status = 2;
    }
    ConsoleRestore();
    _exit(Status);
  }
  close(Ready[1]);
  close(Slave);
  char Byte = 0;
  ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
  close(Ready[0]);
  close(Master);
  int Status = 0;
  pid_t Done = 0;
  for (int Waited = 0; Waited < 5000 && Done == 0; Waited += 10) {
    Done = waitpid(Child, &Status, WNOHANG);
    if (Done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (Done == 0) {
    kill(Child, SIGKILL);
    waitpid(Child, &Status, 0);
    FAIL() << "still waiting 5 s after the hang-up";
  }
  ASSERT_TRUE(WIFEXITED(Status)) << Status;
  EXPECT_NE(WEXITSTATUS(Status), 1) << "a key after the hang-up";
  EXPECT_TRUE(WEXITSTATUS(Status) == 0 || WEXITSTATUS(Status) == 2) << WEXITSTATUS(Status);
}

// A pipe as the input is read through a description of the console's own,
// which goes at the end: once the program's descriptor of it is closed too,
// the pipe's writer finds no reader left.
TEST(Console, OwnDescriptionOfAPipeGoesAtTheEnd) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  Pipes.Type("5");
  EXPECT_EQ(ReadWaitingKeys(), "5");
  ConsoleDone();
  close(Pipes.ConsoleInFd);
  Pipes.ConsoleInFd = -1;
  struct sigaction Before {};
  struct sigaction Ignore {};
  Ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &Ignore, &Before), 0);
  const ssize_t Written = write(Pipes.KeyboardFd, "6", 1);
  const int Error = errno;
  sigaction(SIGPIPE, &Before, nullptr);
  EXPECT_EQ(Written, -1) << "a reader is left";
  EXPECT_EQ(Error, EPIPE);
}

// A key whose bytes come apart still decodes as that key: a lone Escape
// waits EscapeWaitMs for a further byte, and once it has been given as key
// 27, the rest of a sequence that comes within EscapeSequenceMs of it is
// still taken as that sequence, not as text.
TEST(Console, ArrowWhoseBytesComeApartStillDecodes) {
  struct Case {
    int GapMs;
    std::string Want;
  };
  const Case Cases[] = {
      {30, std::string("\0Kx", 3)},
      {150, std::string("\x1b\0Kx", 4)},
  };
  for (const Case& C : Cases) {
    TestTerminal Pipes;
    OpenPipeConsole(Pipes);
    const DrivenKeyboardClock Driven;
    std::string Keys;
    // The keys are read every millisecond of the gaps, as by a program
    // that waits for one.
    for (const char* Part : {"\x1b", "[", "Dx"}) {
      if (Part[0] != '\x1b') {
        for (int Ms = 0; Ms < C.GapMs; ++Ms) {
          AdvanceKeyboardClock(1);
          Keys += ReadWaitingKeys();
        }
      }
      Pipes.Type(Part);
      Keys += ReadWaitingKeys();
    }
    EXPECT_EQ(Keys, C.Want) << C.GapMs << " ms apart";
  }
}

namespace {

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

INSTANTIATE_TEST_SUITE_P(Console, EveryByteArrives, testing::ValuesIn(TakingCases),
                         [](const testing::TestParamInfo<TTakingCase>& Info) {
                           return std::string(Info.param.Name);
                         });

// After a continue or a size change another program may have set colours
// and modes of its own: the console sets its colour again at once instead
// of trusting what it sent before, and the next clear (a frame, the menu)
// puts the modes back, as at start.
TEST(Console, WhatAnotherProgramSetMeanwhileIsSetAgain) {
  for (int Signal : {SIGCONT, SIGWINCH}) {
    SCOPED_TRACE(strsignal(Signal));
    TestTerminal Pty;
    OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
    ScreenReader Screen(80, 24);
    ClrScr();
    TextBackground(1);
    WriteChar('a');
    Screen.Feed(Pty.Drain());
    ASSERT_EQ(raise(Signal), 0);
    // Another program's, while it had the terminal: colours, reverse,
    // bold, insert mode, the graphics set.
    Screen.Feed("\x1b[0;35;42m\x1b[7;1m\x1b[4h\x1b(0");
    WriteChar('b');
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(Screen.Background(2, 1), 1);
    EXPECT_EQ(Screen.Foreground(2, 1), 7);
    ClrScr();
    WriteText("xyz");
    GotoXY(1, 1);
    WriteText("bq");
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(Screen.Text(1, 3, 1), "bqz") << "written over, in ASCII";
    EXPECT_EQ(Screen.Attributes(1, 1), "");
    EXPECT_EQ(Screen.Background(1, 1), 1);
  }
}

// Modes that another program may leave on and that break the console's
// keys or its layout: 8-bit controls (the arrows would come as 0x9B ...),
// local echo (send/receive mode off: the menu's digits would show twice),
// left and right margins and reverse video of the whole screen. (Mouse
// reporting goes off too, which this terminal does not show: it reports
// clicks whatever the mode.) The first clear turns them
// off, and so does the first after a disturbance.
TEST(Console, ModesThatBreakKeysOrLayoutAreTurnedOff) {
  for (bool AfterDisturbance : {false, true}) {
    SCOPED_TRACE(AfterDisturbance ? "after a continue" : "at start");
    TestTerminal Pty;
    OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
    ScreenReader Screen(80, 24);
    const char* Left = "\x1b G\x1b[12l\x1b[?69h\x1b[10;40s\x1b[?5h";
    if (AfterDisturbance) {
      ClrScr();
      Screen.Feed(Pty.Drain());
      ASSERT_EQ(raise(SIGCONT), 0);
    }
    Screen.Feed(Left);
    ASSERT_EQ(Screen.LeftSends(),
              "\x9b"
              "D")
        << "the terminal as it was left";
    ASSERT_TRUE(Screen.EchoesTyping()) << "the terminal as it was left";
    ClrScr();
    WriteText("Welcome");
    WriteLn();
    WriteText("Choose:");
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(Screen.Text(1, 7, 1), "Welcome");
    EXPECT_EQ(Screen.Text(1, 7, 2), "Choose:") << "no left margin";
    EXPECT_EQ(Screen.LeftSends(), "\x1b[D");
    EXPECT_FALSE(Screen.EchoesTyping()) << "local echo";
    EXPECT_FALSE(Screen.ScreenReversed());
    // A carriage return from column 8 goes to column 1 with the margins
    // too; a scroll, which moves only what lies between them, shows them.
    GotoXY(1, 24);
    WriteLn();
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(Screen.Text(1, 7, 1), "Choose:") << "the whole row scrolled";
  }
}

// After a disturbance the window is shown again as the console's copy has
// it, and the rest of the screen cleared in the console's own colour and
// modes, whatever another program set meanwhile.
TEST(Console, WindowShownAgainAfterADisturbanceAsItWas) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 80);
  ScreenReader Screen(80, 80);
  Window(30, 1, 70, 70);
  ClrScr();
  TextBackground(2);
  WriteText("Choose:");
  TextBackground(0);
  Screen.Feed(Pty.Drain());
  ASSERT_EQ(raise(SIGCONT), 0);
  Screen.Feed("\x1b[2J\x1b[H\x1b[7;42m\x1b[4h\x1b(0shell$ fg\r\n");
  RepaintWindow();
  Screen.Feed(Pty.Drain());
  EXPECT_EQ(Screen.Text(30, 36, 1), "Choose:");
  EXPECT_EQ(Screen.Background(30, 1), 2);
  EXPECT_EQ(Screen.Attributes(30, 1), "");
  EXPECT_EQ(Trimmed(Screen.Text(1, 29, 1)), "") << "the shell's line is gone";
  for (auto [X, Y] : {std::pair{1, 1}, {37, 1}, {80, 80}, {1, 80}})
    EXPECT_EQ(Screen.Background(X, Y), 0) << X << "," << Y;
}

// A game clears the whole screen for every frame, five times a second. Only
// the first clear since start may go into the terminal's scrollback, and
// with it what the screen held before the program (the shell's lines);
// every later one (a frame, a menu, the one after a continue or a resize,
// the menu shown again) would fill the scrollback with the program's own
// screens and push the user's lines out of it. Each leaves every cell a
// space in the colour set before it, scrolls nothing, and leaves the
// terminal's cursor where the console takes it to be: text written next
// lands where it is put.
TEST(Console, OnlyTheFirstClearGoesIntoTheScrollback) {
  struct Case {
    const char* Name;
    int Height;    // of the screen, as the console learns it at start
    int Rows;      // that the terminal has at the clear
    bool Window;   // on 80 x 80, the window from column 30
    int Signal;    // raised before the clear; 0: none
    bool Repaint;  // the menu shown again (RepaintWindow) instead of ClrScr
    bool First;    // the first clear since start
  };
  const Case Cases[] = {
      {"the first clear, the shell's lines on the screen", 24, 24, false, 0, false, true},
      {"a frame's clear", 24, 24, false, 0, false, false},
      {"a frame's clear on two rows", 2, 2, false, 0, false, false},
      {"a frame's clear on one row", 1, 1, false, 0, false, false},
      {"a clear on one row, the terminal grown to 24", 1, 24, false, SIGWINCH, false, false},
      {"a frame's clear after a continue", 24, 24, false, SIGCONT, false, false},
      {"a frame's clear after a resize", 24, 24, false, SIGWINCH, false, false},
      {"the menu shown again after a continue", 24, 24, false, SIGCONT, true, false},
      {"a frame's clear after a continue, in a window", 80, 80, true, SIGCONT, false, false},
      {"the menu shown again after a resize, in a window", 80, 80, true, SIGWINCH, true, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TestTerminal Pty;
    OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, C.Height);
    ScreenReader Screen(80, C.Rows);
    if (!C.First) {
      // As the program starts: the first clear, then the window.
      ClrScr();
      if (C.Window) Window(30, 1, 70, 70);
      TextBackground(2);
      for (int Y = 1; Y <= WindowHeight(); ++Y) {
        GotoXY(1, Y);
        WriteText(std::string(static_cast<size_t>(WindowWidth()), 'x'));
      }
      GotoXY(5, 1);  // the terminal's cursor where the console knows it
      WriteChar('x');
      Screen.Feed(Pty.Drain());
      if (C.Signal != 0) {
        ASSERT_EQ(raise(C.Signal), 0);
      }
    }
    if (C.First || C.Signal != 0) {
      // What the shell, or another program meanwhile, left on every row.
      std::string Left = "\x1b[0;43m";
      for (int Y = 1; Y <= C.Rows; ++Y) Left += "\x1b[" + std::to_string(Y) + "Hshell$ ls";
      Screen.Feed(Left);
    }
    TextBackground(1);
    if (C.Repaint) {
      RepaintWindow();
    } else {
      ClrScr();
    }
    EXPECT_EQ(ErasesKeptInScrollback(Screen, Pty.Drain()), C.First ? 1 : 0);
    EXPECT_EQ(Screen.Scrolls(), 0);
    // The menu shown again paints its window's cells as they were.
    const bool WindowKept = C.Repaint;
    for (int Y = 1; Y <= C.Rows; ++Y) {
      for (int X = 1; X <= 80; ++X) {
        const bool InWindow = (!C.Window || (X >= 30 && X <= 70)) && Y <= 70;
        const bool Kept = WindowKept && InWindow;
        ASSERT_EQ(Screen.At(X, Y), Kept ? 'x' : ' ') << X << "," << Y;
        ASSERT_EQ(Screen.Background(X, Y), Kept ? 2 : 1) << X << "," << Y;
      }
    }
    GotoXY(2, 1);
    WriteText("ok");
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(Screen.Text(C.Window ? 31 : 2, C.Window ? 32 : 3, 1), "ok");
  }
}

TEST(Console, RowThatAWholeScreenScrollBringsInTakesTheCurrentBackground) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  ScreenReader Screen(80, 24);
  TextBackground(1);
  WriteChar('a');
  TextBackground(3);
  GotoXY(1, 24);
  WriteLn();
  Screen.Feed(Pty.Drain());
  ASSERT_EQ(Screen.Scrolls(), 1);
  for (int X = 1; X <= 80; ++X) ASSERT_EQ(Screen.Background(X, 24), 3) << X;
}

// An Escape joins the bytes of a sequence only for EscapeSequenceMs; what
// comes later is typed, and the Escape a key of its own.
TEST(Console, BytesThatComeLongAfterAnEscapeAreReadAsTyped) {
  struct Case {
    const char* Name;
    std::string First;
    std::string Middle;  // typed half way through the time, when not empty
    std::string Later;
    std::string Want;
  };
  const Case Cases[] = {
      {"an Escape given as a key already, then the rest of F2", "\x1b", "", "OQ", "\x1bOQ"},
      {"a sequence begun, then the rest of Up", "\x1b[", "", "A", "\x1b[A"},
      {"an over-long sequence, then digits", "\x1b[" + std::string(40, '1'), "", "12\r", "12\r"},
      // The time of the over-long sequence runs from its Escape, not from
      // when it became over-long.
      {"a sequence made over-long half way, then digits", "\x1b[1", std::string(40, '1'), "12\r", "12\r"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TestTerminal Pipes;
    OpenPipeConsole(Pipes);
    const DrivenKeyboardClock Driven;
    Pipes.Type(C.First);
    std::string Keys;
    if (C.First == "\x1b") Keys += ReadKey();  // given as a key after the short wait
    KeyPressed();
    if (!C.Middle.empty()) {
      AdvanceKeyboardClock(EscapeSequenceMs / 2 - KeyboardClockElapsed());
      Pipes.Type(C.Middle);
      AdvanceKeyboardClock(10);
      KeyPressed();
    }
    AdvanceKeyboardClock(EscapeSequenceMs + 50 - KeyboardClockElapsed());
    KeyPressed();  // a look once the time is out, with nothing waiting
    Pipes.Type(C.Later);
    Keys += ReadWaitingKeys();
    EXPECT_EQ(Keys, C.Want);
  }
}

// The rest of a sequence that came in time but was not read then (the
// program busy, its output held) joins its Escape when the program next
// looks, however late that is: the bytes that wait are read before the
// Escape is given alone.
TEST(Console, RestOfASequenceThatWaitedUnreadJoinsItsEscape) {
  struct Case {
    const char* Name;
    const char* First;
    const char* Rest;
    uint8_t Key;
  };
  for (const Case& C : {Case{"a lone Escape, then OP", "\x1b", "OP", KeyF1},
                        Case{"a sequence begun, then A", "\x1b[", "A", KeyUp}}) {
    SCOPED_TRACE(C.Name);
    TestTerminal Pipes;
    OpenPipeConsole(Pipes);
    const DrivenKeyboardClock Driven;
    Pipes.Type(C.First);
    EXPECT_FALSE(KeyPressed());  // the Escape read, and waiting for more
    AdvanceKeyboardClock(EscapeSequenceMs / 2);
    Pipes.Type(C.Rest);
    AdvanceKeyboardClock(EscapeSequenceMs / 2 + 50);
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_EQ(static_cast<uint8_t>(ReadKey()), C.Key);
    EXPECT_FALSE(KeyPressed()) << "nothing else";
  }
}

// Once an Escape has gone (as a key with the byte after it), the next
// Escape waits for its own time from its own arrival.
TEST(Console, EscapeWaitStartsAnewAfterTheInputIsDropped) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  const DrivenKeyboardClock Driven;
  Pipes.Type("\x1b");
  ASSERT_EQ(ReadKey(), 27);
  Pipes.Type("x");
  ASSERT_EQ(ReadKey(), 'x');
  AdvanceKeyboardClock(EscapeWaitMs + 10);
  Pipes.Type("\x1b");
  EXPECT_FALSE(KeyPressed()) << "the second Escape was given before its own wait";
  AdvanceKeyboardClock(EscapeWaitMs);
  EXPECT_EQ(ReadWaitingKeys(), "\x1b") << "nor after it";
}

// At the end, what comes after the program (a shell's prompt) starts at
// column 1 of a row of its own, below everything drawn.
TEST(Console, DoneLeavesTheCursorAtTheStartOfARowBelowWhatWasDrawn) {
  struct Case {
    const char* Name;
    int Height;
    bool Window;
    int LastRow;  // of what is drawn
    int WantY;
    int WantScrolls;
  };
  const Case Cases[] = {
      {"nothing drawn", 24, false, 0, 1, 0},
      {"a menu", 24, false, 12, 13, 0},
      {"on the bottom row", 24, false, 24, 24, 1},
      {"on the row above the bottom", 24, false, 23, 24, 0},
      {"a menu in a window from column 30", 80, true, 12, 13, 0},
      {"a game in a window from column 30", 80, true, 24, 25, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TestTerminal Pty;
    OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, C.Height);
    ScreenReader Screen(80, C.Height);
    if (C.Window) Window(30, 1, 70, 70);
    ClrScr();
    if (C.LastRow > 0) {
      GotoXY(1, C.LastRow);
      TextBackground(1);
      WriteText("last");
      TextBackground(0);  // the colour of the program's end, not yet sent
      GotoXY(9, 3);       // the console's cursor elsewhere
    }
    ConsoleDone();
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(Screen.CursorX(), 1);
    EXPECT_EQ(Screen.CursorY(), C.WantY);
    EXPECT_EQ(Screen.Scrolls(), C.WantScrolls);
    for (int X = 1; X <= 80; ++X)
      ASSERT_EQ(Screen.Background(X, C.WantY), 0) << "the prompt's row, column " << X;
    if (C.LastRow > 0) {
      EXPECT_EQ(Screen.Text(C.Window ? 30 : 1, C.Window ? 33 : 4, C.WantY - 1), "last");
    }
  }
}

TEST(Console, RunLongerThanTheOutputBufferGoesOutWholeAndInOrder) {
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
