// The screen (console/Screen.*): its size, the text window, the cursor,
// writing and line breaks, the scroll, the clear, the modes put back, the
// window shown again after a disturbance, and the cursor left below what
// was drawn at the end.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "console/Console.h"
#include "console/LineInput.h"
#include "console/ScreenInternal.h"
#include "console/TerminalMode.h"
#include "support/ScreenReader.h"
#include "support/ScreenText.h"
#include "support/TestTerminal.h"

namespace {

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

}  // namespace

TEST(Screen, ScreenSizeIsLearnedOrDefaults) {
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

TEST(Screen, WindowIsRefusedUnlessItFits) {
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

TEST(Screen, WritesLandInTheWindowAndGotoOutsideIsIgnored) {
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

TEST(Screen, ClrScrBlanksOnlyTheWindowInTheCurrentBackground) {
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

TEST(Screen, LineBreakOnTheBottomRowScrollsOnlyTheWindow) {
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

TEST(Screen, LineBreakOnTheBottomRowOfTheWholeScreenScrollsIt) {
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

TEST(Screen, RowThatAWholeScreenScrollBringsInTakesTheCurrentBackground) {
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

TEST(Screen, WritingPastTheRightColumnWrapsInsideTheWindow) {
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
TEST(Screen, PlacementAfterTheLastColumnLandsWhereAsked) {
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

// A game clears the whole screen for every frame, five times a second. Only
// the first clear since start may go into the terminal's scrollback, and
// with it what the screen held before the program (the shell's lines);
// every later one (a frame, a menu, the one after a continue or a resize,
// the menu shown again) would fill the scrollback with the program's own
// screens and push the user's lines out of it. Each leaves every cell a
// space in the colour set before it, scrolls nothing, and leaves the
// terminal's cursor where the console takes it to be: text written next
// lands where it is put.
TEST(Screen, OnlyTheFirstClearGoesIntoTheScrollback) {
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

// Modes that another program may leave on and that break the console's
// keys or its layout: 8-bit controls (the arrows would come as 0x9B ...),
// local echo (send/receive mode off: the menu's digits would show twice),
// left and right margins and reverse video of the whole screen. (Mouse
// reporting goes off too, which this terminal does not show: it reports
// clicks whatever the mode.) The first clear turns them
// off, and so does the first after a disturbance.
TEST(Screen, ModesThatBreakKeysOrLayoutAreTurnedOff) {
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

// After a continue or a size change another program may have set colours
// and modes of its own: the console sets its colour again at once instead
// of trusting what it sent before, and the next clear (a frame, the menu)
// puts the modes back, as at start.
TEST(Screen, WhatAnotherProgramSetMeanwhileIsSetAgain) {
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

// After a disturbance the window is shown again as the console's copy has
// it, and the rest of the screen cleared in the console's own colour and
// modes, whatever another program set meanwhile.
TEST(Screen, WindowShownAgainAfterADisturbanceAsItWas) {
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

// A terminal made smaller while the reading waits: the window is shown
// again as far as the terminal now holds it, without a row wrapped or the
// screen scrolled, its new last row with the line typed so far, and a cell
// placed after one in its new last column lands where it belongs (the
// terminal's cursor waits there to wrap). The console keeps the size it
// read at start.
TEST(Screen, WindowShownAgainOnATerminalMadeSmaller) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  const std::string Lines[] = {"Welcome", "  two",
                               "three, longer than the terminal is now: " + std::string(30, '3')};
  for (const std::string& Line : Lines) {
    WriteText(Line);
    WriteLn();
  }
  GotoXY(59, 5);
  WriteChar('m');
  GotoXY(1, 20);
  WriteText("Number:");
  ScreenReader Narrow(60, 20);
  const pthread_t Waiting = pthread_self();
  std::thread Other([&] {
    Pty.DrainUntil("Number:");
    Pty.Type("4");
    Pty.DrainUntil("4");
    winsize Size{};
    Size.ws_col = 60;
    Size.ws_row = 20;
    ioctl(Pty.KeyboardFd, TIOCSWINSZ, &Size);
    pthread_kill(Waiting, SIGWINCH);
    Narrow.Feed(Pty.DrainUntil("Number:4"));  // the last row, painted last
    Pty.Type("2\r");
  });
  uint32_t Value = 0;
  EXPECT_TRUE(ReadUnsigned(Value));
  Other.join();
  Narrow.Feed(Pty.Drain());
  EXPECT_EQ(Value, 42u);
  EXPECT_EQ(ScreenWidth(), 80) << "the size read at start";
  EXPECT_EQ(Trimmed(Narrow.Row(1)), Lines[0]);
  EXPECT_EQ(Trimmed(Narrow.Row(2)), Lines[1]);
  EXPECT_EQ(Narrow.Row(3), Lines[2].substr(0, 60)) << "cut at the terminal's edge";
  EXPECT_EQ(Trimmed(Narrow.Row(4)), "") << "nothing wrapped";
  EXPECT_EQ(Narrow.Text(57, 60, 5), "  m ");
  EXPECT_EQ(Trimmed(Narrow.Row(20)), "Number:42") << "the line typed, and typed on";
  EXPECT_EQ(Narrow.Scrolls(), 0);
}

// At the end, what comes after the program (a shell's prompt) starts at
// column 1 of a row of its own, below everything drawn.
TEST(Screen, DoneLeavesTheCursorAtTheStartOfARowBelowWhatWasDrawn) {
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
