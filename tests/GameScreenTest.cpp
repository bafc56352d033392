#include <gtest/gtest.h>
#include <termios.h>

#include <stdexcept>
#include <string>

#include "GameInternal.h"
#include "console/Console.h"
#include "support/BlockFixture.h"
#include "support/Checks.h"
#include "support/FieldFixture.h"
#include "support/ScreenReader.h"
#include "support/ScreenText.h"
#include "support/TestTerminal.h"

namespace {

// A game with an empty field and a block of `Kind` where it starts, colour 4.
TGameState StartOf(TBlockId Kind) { return GameWith({}, PlacedBlock(Kind, Up, 3, 0, 4)); }

// Draws `Game` on a pseudo-terminal of the given size and returns the screen.
ScreenReader DrawOn(const TGameState& Game, int Width, int Height, bool AskForWindow = false) {
  TestTerminal Pty;
  if (!OpenPtyConsole(Pty, Width, Height)) throw std::runtime_error(NoPtySkip);  // SKIP_WITHOUT_PTY first
  if (AskForWindow) Window(WindowX, WindowY, 70, 70);
  ScreenReader Screen(Width, Height);
  Draw(0, Game);
  Screen.Feed(Pty.Drain());
  EXPECT_TRUE(Screen.Unknown().empty());
  return Screen;
}

// Where two screens first differ in a cell's character, colours or
// attributes, said in words; empty when they are alike.
std::string FirstDifference(const ScreenReader& Got, const ScreenReader& Want, int Width, int Height) {
  for (int Y = 1; Y <= Height; ++Y) {
    if (Got.Row(Y) != Want.Row(Y)) return "row " + std::to_string(Y) + " is '" + Got.Row(Y) + "'";
    for (int X = 1; X <= Width; ++X) {
      const std::string Cell = "cell " + std::to_string(X) + "," + std::to_string(Y);
      if (Got.Background(X, Y) != Want.Background(X, Y))
        return Cell + " has background " + std::to_string(Got.Background(X, Y));
      if (Got.Foreground(X, Y) != Want.Foreground(X, Y))
        return Cell + " has foreground " + std::to_string(Got.Foreground(X, Y));
      if (Got.Attributes(X, Y) != Want.Attributes(X, Y)) return Cell + " is '" + Got.Attributes(X, Y) + "'";
    }
  }
  return "";
}

}  // namespace

TEST(GameScreen, BorderAndEmptyFieldInBlack) {
  SKIP_WITHOUT_PTY();
  TGameState Game = StartOf(TBlockO);
  Game.Block.Y = 10;
  ScreenReader Screen = DrawOn(Game, 80, 25);
  EXPECT_EQ(Trimmed(Screen.Row(1)), "+----------+");
  for (int Row = 2; Row <= 21; ++Row) ASSERT_EQ(Trimmed(Screen.Row(Row)), "|          |") << Row;
  EXPECT_EQ(Trimmed(Screen.Row(22)), "+----------+");
  for (int Row = 1; Row <= 25; ++Row)
    for (int X = 1; X <= 80; ++X) {
      bool BlockCell = (X == 5 || X == 6) && (Row == 12 || Row == 13);
      ASSERT_EQ(Screen.Background(X, Row), BlockCell ? 4 : 0) << X << "," << Row;
    }
}

TEST(GameScreen, EveryCellOfTheFrameIsLightGreyOnItsColour) {
  SKIP_WITHOUT_PTY();
  // Border and status lines are text: they must not take the terminal's own
  // foreground, which may be black on black.
  TGameState Game = StartOf(TBlockS);
  Game.GameField[0][19] = {true, 1};
  ScreenReader Screen = DrawOn(Game, 80, 25);
  for (int Row = 1; Row <= 24; ++Row)
    for (int X = 1; X <= 12; ++X) ASSERT_EQ(Screen.Foreground(X, Row), 7) << X << "," << Row;
}

TEST(GameScreen, SettledCellsInTheirColoursAndTheBlockOverThem) {
  SKIP_WITHOUT_PTY();
  TGameState Game = StartOf(TBlockT);  // cells (4,0) (3,1) (4,1) (5,1), colour 4
  Game.GameField[0][19] = {true, 1};
  Game.GameField[9][0] = {true, 5};
  Game.GameField[3][0] = {true, 2};  // under an empty cell of the block's matrix
  Game.GameField[4][1] = {true, 3};  // under an occupied cell: the block shows
  ScreenReader Screen = DrawOn(Game, 80, 25);
  EXPECT_EQ(Screen.Background(2, 21), 1);
  EXPECT_EQ(Screen.Background(11, 2), 5);
  EXPECT_EQ(Screen.Background(5, 2), 2);
  EXPECT_EQ(Screen.Background(6, 3), 4);
  for (auto [X, Y] : {std::pair{6, 2}, {5, 3}, {7, 3}})
    EXPECT_EQ(Screen.Background(X, Y), 4) << X << "," << Y;
  EXPECT_EQ(Screen.Background(7, 2), 0);
}

TEST(GameScreen, CellEmptiedSinceTheLastFrameShowsBlack) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 25);
  ScreenReader Screen(80, 25);
  TGameState Game = StartOf(TBlockO);
  Game.GameField[2][15] = {true, 3};
  Draw(0, Game);
  Screen.Feed(Pty.Drain());
  EXPECT_EQ(Screen.Background(4, 17), 3);
  Game.GameField[2][15] = {false, 0};
  Draw(0, Game);
  Screen.Feed(Pty.Drain());
  EXPECT_EQ(Screen.Background(4, 17), 0);
}

TEST(GameScreen, StatusLinesGrowWithTheNumbers) {
  struct Case {
    int RowsFilled;
    const char* Line;
  };
  const Case Cases[] = {
      {0, "Rows:0 Lvl: 0"},
      {9, "Rows:9 Lvl: 0"},
      {10, "Rows:10 Lvl: 1"},
      {25, "Rows:25 Lvl: 2"},
      {65535, "Rows:65535 Lvl: 6553"},
  };
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 25);
  ScreenReader Screen(80, 25);
  TGameState Game = StartOf(TBlockI);
  for (const Case& C : Cases) {
    Game.RowsFilled = C.RowsFilled;
    Draw(0, Game);
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(Trimmed(Screen.Row(23)), C.Line);
  }
  Game.RowsFilled = 0;
  Draw(0, Game);
  Screen.Feed(Pty.Drain());
  EXPECT_EQ(Trimmed(Screen.Row(23)), "Rows:0 Lvl: 0") << "the clear removes the longer text";
}

TEST(GameScreen, NextBlockLetterFollowsTheLabel) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 25);
  ScreenReader Screen(80, 25);
  TGameState Game = StartOf(TBlockI);
  for (TBlockId Kind : {TBlockI, TBlockJ, TBlockL, TBlockO, TBlockS, TBlockT, TBlockZ}) {
    Game.NextBlock = Kind;
    Draw(0, Game);
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(Trimmed(Screen.Row(24)), std::string("Next Block:") + static_cast<char>(Kind));
  }
}

TEST(GameScreen, BlockBelowTheFloorIsCoveredByTheStatusLine) {
  SKIP_WITHOUT_PTY();
  // An upright I whose cells reach field rows 20 and 21.
  TGameState Game = StartOf(TBlockI);
  Game.Block.Y = 18;
  ScreenReader Screen = DrawOn(Game, 80, 25);
  EXPECT_EQ(Screen.Background(6, 20), 4);
  EXPECT_EQ(Screen.Background(6, 21), 4);
  EXPECT_EQ(Screen.Background(6, 22), 4) << "row 20 is drawn over the bottom border";
  EXPECT_EQ(Screen.At(6, 22), ' ');
  EXPECT_EQ(Trimmed(Screen.Row(23)), "Rows:0 Lvl: 0");
  for (int X = 1; X <= 13; ++X) EXPECT_EQ(Screen.Background(X, 23), 0) << X;
}

TEST(GameScreen, FrameEndsBelowTheStatusLinesWithoutScrolling) {
  TGameState Game = StartOf(TBlockZ);
  for (int Height : {24, 25}) {
    TestTerminal Pty;
    OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, Height);
    ScreenReader Screen(80, Height);
    Draw(0, Game);
    Draw(0, Game);
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(Screen.Scrolls(), 0) << Height;
    EXPECT_EQ(Trimmed(Screen.Row(1)), "+----------+") << Height;
    EXPECT_EQ(Trimmed(Screen.Row(24)), "Next Block:T") << Height;
    if (Height == 25) {
      EXPECT_EQ(WhereX(), 1);
      EXPECT_EQ(WhereY(), 25);
    } else {
      EXPECT_EQ(WhereY(), 24) << "the placement below the window is ignored";
    }
  }
}

TEST(GameScreen, GrantedWindowPutsTheFrameAtColumnThirty) {
  SKIP_WITHOUT_PTY();
  TGameState Game = StartOf(TBlockO);
  ScreenReader Screen = DrawOn(Game, 80, 80, true);
  EXPECT_EQ(Screen.Text(30, 41, 1), "+----------+");
  EXPECT_EQ(Screen.Text(30, 41, 22), "+----------+");
  EXPECT_EQ(Trimmed(Screen.Text(30, 70, 23)), "Rows:0 Lvl: 0");
  EXPECT_EQ(Screen.Background(30 + 4, 2), 4) << "the block's first cell, field column 3";
  EXPECT_EQ(Trimmed(Screen.Text(1, 29, 1)), "");
}

TEST(GameScreen, SteadyFrameOnTheWireIsShort) {
  SKIP_WITHOUT_PTY();
  // An empty field with a falling block on the usual 80 x 24 terminal, as
  // drawn again and again during a game. Every placement as an absolute
  // move would take about 2,000 bytes; the short moves keep it near 1,200.
  TGameState Game = StartOf(TBlockT);
  Game.Block.Y = 8;
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  ScreenReader Screen(80, 24);
  Draw(0, Game);
  Screen.Feed(Pty.Drain());
  // The second frame is encoded from where the first left the cursor and
  // the colour, so it is read on the screen the first left behind. A block
  // drawn elsewhere in that frame shows whether the second repaints it all.
  Game.Block.Y = 11;
  Game.Block.X = 1;
  Draw(0, Game);
  std::string Frame = Pty.Drain();
  EXPECT_LE(Frame.size(), 1221u);
  // The short moves land every cell where the frame wants it.
  Screen.Feed(Frame);
  EXPECT_TRUE(Screen.Unknown().empty());
  ScreenReader Reference = DrawOn(Game, 80, 24);
  for (int Y = 1; Y <= 24; ++Y) {
    EXPECT_EQ(Screen.Row(Y), Reference.Row(Y)) << Y;
    for (int X = 1; X <= 80; ++X)
      ASSERT_EQ(Screen.Background(X, Y), Reference.Background(X, Y)) << X << "," << Y;
  }
  std::printf("steady frame: %zu bytes\n", Frame.size());
}

// What an earlier program may leave set on the terminal must not show in
// the frame: each case is read on a terminal left so, cell by cell against
// the frame on a clean one.
TEST(GameScreen, FrameOnATerminalLeftDirtyIsTheFrameOnACleanOne) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* Left;
    const char* Bytes;     // sent to the terminal before the program starts
    tcflag_t OutputFlags;  // set on the terminal before the program starts
  };
  const Case Cases[] = {
      {"nothing", "", 0},
      {"reverse video", "\x1b[7m", 0},
      {"bold, underline, blinking and a colour", "\x1b[1;4;5;35;42m", 0},
      {"insert mode", "\x1b[4h", 0},
      {"the graphics set in G0", "\x1b(0", 0},
      {"G1 in use, the graphics set in it", "\x1b)0\x0e", 0},
      {"keypad application mode", "\x1b=", 0},
      {"OCRNL", "", OCRNL},
      {"ONLRET", "", ONLRET},
      {"ONOCR", "", ONOCR},
      {"OLCUC", "", OLCUC},
  };
  TGameState Game = StartOf(TBlockJ);
  Game.GameField[0][19] = {true, 2};
  Game.RowsFilled = 17;
  const ScreenReader Clean = DrawOn(Game, 80, 24);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Left);
    TestTerminal Pty;
    OPEN_PTY_OR_SKIP(Pty, 80, 24);
    termios Settings{};
    ASSERT_EQ(tcgetattr(Pty.ConsoleInFd, &Settings), 0);
    Settings.c_oflag |= C.OutputFlags;
    ASSERT_EQ(tcsetattr(Pty.ConsoleInFd, TCSANOW, &Settings), 0);
    ScreenReader Screen(80, 24);
    Screen.Feed(C.Bytes);
    ConsoleInit(Pty.ConsoleInFd, Pty.ConsoleOutFd);
    // As the program starts: the cursor hidden, the screen cleared, a frame.
    CursorOff();
    ClrScr();
    Draw(0, Game);
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(FirstDifference(Screen, Clean, 80, 24), "");
    // Typed on the keypad, a choice and Enter reach the menu as typed, not
    // as sequences that the menu would swallow.
    EXPECT_EQ(Screen.KeypadSends('3'), "3");
    EXPECT_EQ(Screen.KeypadSends('\r').find('\x1b'), std::string::npos);
    termios Running{};
    ASSERT_EQ(tcgetattr(Pty.ConsoleInFd, &Running), 0);
    EXPECT_EQ(Running.c_oflag & (OCRNL | ONLRET | ONOCR | OLCUC), 0u) << "while the console runs";
    ConsoleDone();
    termios After{};
    ASSERT_EQ(tcgetattr(Pty.ConsoleInFd, &After), 0);
    EXPECT_PRED2(SameSettings, After, Settings) << "put back at the end";
  }
}
