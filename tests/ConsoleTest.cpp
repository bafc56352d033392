#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "console/Console.h"
#include "console/KeyDecoder.h"
#include "support/ScreenReader.h"
#include "support/TestTerminal.h"

namespace {

int Count(const std::string& Text, const std::string& Part) {
  int N = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++N;
  return N;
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
  OpenPtyConsole(Pty, 100, 40);
  EXPECT_EQ(ScreenWidth(), 100);
  EXPECT_EQ(ScreenHeight(), 40);
  EXPECT_TRUE(InputIsTerminal());
}

TEST(Console, WindowIsRefusedUnlessItFits) {
  TestTerminal Pty;
  OpenPtyConsole(Pty, 80, 24);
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
  OpenPtyConsole(Pty, 80, 80);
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
  OpenPtyConsole(Pty, 80, 80);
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
  OpenPtyConsole(Pty, 80, 80);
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
  OpenPtyConsole(Pty, 80, 24);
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
  OpenPtyConsole(Pty, 80, 80);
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
  OpenPtyConsole(Pty, 80, 24);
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
    OpenPtyConsole(Pty, 80, 24);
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
  OpenPtyConsole(Pty, 80, 24);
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
  termios Before{};
  {
    // Take the settings the pseudo-terminal has before the console starts.
    TestTerminal Probe;
    OpenPtyConsole(Probe, 80, 24);
    ConsoleDone();
    ASSERT_EQ(tcgetattr(Probe.ConsoleInFd, &Before), 0);
  }
  OpenPtyConsole(Pty, 80, 24);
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
  Pipes.Type("\x1b");
  EXPECT_FALSE(KeyPressed()) << "the rest of a sequence may still come";
  std::this_thread::sleep_for(std::chrono::milliseconds(EscapeWaitMs + 10));
  EXPECT_EQ(ReadWaitingKeys(), "\x1b");
  // ReadKey waits out the pause by itself.
  Pipes.Type("\x1b");
  EXPECT_EQ(ReadKey(), 27);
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

// A key whose bytes come apart still decodes as that key: the wait for
// more after an Escape runs from the last byte, and once a lone Escape has
// been given as key 27, the rest of a sequence that comes after it is still
// taken as that sequence, not as text.
TEST(Console, ArrowWhoseBytesComeApartStillDecodes) {
  struct Case {
    int GapMs;
    std::string Want;
  };
  const Case Cases[] = {
      {30, std::string("\0Kx", 3)},
      {60, std::string("\x1b\0Kx", 4)},
  };
  for (const Case& C : Cases) {
    // A gap that the scheduler stretched past the wait proves nothing for
    // the shorter case: such an attempt is made again.
    std::string Keys;
    for (int Attempt = 0; Attempt < 5; ++Attempt) {
      TestTerminal Pipes;
      OpenPipeConsole(Pipes);
      int64_t LongestGap = 0;
      std::thread Typist([&] {
        auto Last = std::chrono::steady_clock::now();
        for (const char* Part : {"\x1b", "[", "Dx"}) {
          if (Part[0] != '\x1b') std::this_thread::sleep_for(std::chrono::milliseconds(C.GapMs));
          auto Now = std::chrono::steady_clock::now();
          LongestGap = std::max<int64_t>(
              LongestGap, std::chrono::duration_cast<std::chrono::milliseconds>(Now - Last).count());
          Last = Now;
          Pipes.Type(Part);
        }
      });
      Keys.clear();
      while (Keys.size() < 6 && (Keys.empty() || Keys.back() != 'x')) Keys += ReadKey();
      Typist.join();
      if (C.GapMs >= EscapeWaitMs || LongestGap < EscapeWaitMs - 5) break;
    }
    EXPECT_EQ(Keys, C.Want) << C.GapMs << " ms apart";
  }
}
