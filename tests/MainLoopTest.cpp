#include <gtest/gtest.h>

#include <string>

#include "GameInternal.h"
#include "MainLoop.h"
#include "console/Random.h"
#include "support/FieldFixture.h"
#include "support/ScreenReader.h"
#include "support/ScreenText.h"
#include "support/TestTerminal.h"

namespace {

const char* const F1 = "\x1bOP";
const char* const F2 = "\x1bOQ";
const char* const MenuTitle = "Welcome to Dropwright!";

// What the test does to the game before a pass.
enum class TSetup {
  None,
  SettleCells,    // cells settle at the bottom and rows are counted: an old game
  TakeStartArea,  // the start area is taken: the next lock loses the game
};

// What the game must be after a pass.
enum class TGameCheck {
  Any,
  Fresh,  // just built: empty field, no rows, not yet drawn
  Old,    // the cells and rows of SettleCells still there
};

const std::vector<std::string> SettledRows = {"2........3", "22.....333"};
constexpr int SettledRowsFilled = 7;

void Settle(TGameState& Game) {
  Game.GameField = FieldFromText(SettledRows);
  Game.RowsFilled = SettledRowsFilled;
}

void TakeStartArea(TGameState& Game) {
  for (int X = 3; X <= 6; ++X)
    for (int Y = 0; Y <= 3; ++Y) Game.GameField[X][Y] = {true, 5};
}

bool IsFresh(const TGameState& Game) {
  return FieldToText(Game.GameField) == FieldToText(NewGameField()) && Game.RowsFilled == 0 &&
         Game.TimeTillDraw == -1;
}

bool IsOld(const TGameState& Game) {
  return FieldToText(Game.GameField) == FieldToText(FieldFromText(SettledRows)) &&
         Game.RowsFilled == SettledRowsFilled;
}

// The game as a failure message shows it: its counters, then its field.
std::string Described(const TGameState& Game) {
  return "RowsFilled " + std::to_string(Game.RowsFilled) + ", TimeTillDraw " +
         std::to_string(Game.TimeTillDraw) + ", field:\n" + FieldToText(Game.GameField);
}

// The rows that `Bytes` leave on the pipe console's 80 x 25 screen, the
// blank ones left out, as a failure message shows them.
std::string ScreenLeftBy(const std::string& Bytes) {
  ScreenReader Screen(80, 25);
  Screen.Feed(Bytes);
  std::string Text;
  for (int Y = 1; Y <= 25; ++Y) {
    const std::string Row = Trimmed(Screen.Row(Y));
    if (!Row.empty()) Text += Row + "\n";
  }
  return Text.empty() ? "nothing\n" : Text;
}

}  // namespace

// One run of the main loop, pass by pass, on a pipe console: each row types
// what the pass reads and says where the loop must stand after it.
// clang-format off
TEST(MainLoop, StateMachinePassByPass) {
  struct Pass {
    const char* What;
    TSetup Setup;
    std::string Typed;
    int64_t TimeFrame;
    TGamestateId Want;
    bool MenuShown;
    TGameCheck Game;
  };
  const Pass Passes[] = {
      {"menu, 1: a game",                       TSetup::None,          "1\n", 0,    StateGame, true,  TGameCheck::Fresh},
      {"the game goes on",                      TSetup::SettleCells,   "",    0,    StateGame, false, TGameCheck::Old},
      {"F1: back to the menu, game untouched",  TSetup::None,          F1,    0,    StateMenu, false, TGameCheck::Old},
      {"menu, 2: the menu again",               TSetup::None,          "2\n", 0,    StateMenu, true,  TGameCheck::Old},
      {"menu, 1: a fresh game, old field gone", TSetup::None,          "1\n", 0,    StateGame, true,  TGameCheck::Fresh},
      {"a game that is lost",                   TSetup::TakeStartArea, "",    1000, StateMenu, false, TGameCheck::Any},
      {"menu, 1: a fresh game after the loss",  TSetup::None,          "1\n", 0,    StateGame, true,  TGameCheck::Fresh},
      {"F2: the end",                           TSetup::None,          F2,    0,    StateQuit, false, TGameCheck::Any},
  };
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  RandomSeed(1);
  TMainLoop Loop;
  for (const Pass& P : Passes) {
    SCOPED_TRACE(P.What);
    if (P.Setup == TSetup::SettleCells) Settle(Loop.GameState);
    if (P.Setup == TSetup::TakeStartArea) TakeStartArea(Loop.GameState);
    if (!P.Typed.empty()) Pipes.Type(P.Typed);
    RunPass(Loop, P.TimeFrame);
    // Stop at the first wrong state: the next row's input is for the right one.
    ASSERT_EQ(Loop.CurrentGameState, P.Want);
    const std::string Written = Pipes.Drain();
    EXPECT_EQ(Written.find(MenuTitle) != std::string::npos, P.MenuShown)
        << (P.MenuShown ? "wanted the menu" : "wanted no menu") << "; the pass left on the screen:\n"
        << ScreenLeftBy(Written);
    if (P.Game == TGameCheck::Fresh) {
      EXPECT_TRUE(IsFresh(Loop.GameState)) << "wanted a fresh game (RowsFilled 0, TimeTillDraw -1, "
                                              "an empty field); got "
                                           << Described(Loop.GameState);
    }
    if (P.Game == TGameCheck::Old) {
      EXPECT_TRUE(IsOld(Loop.GameState)) << "wanted the old game (RowsFilled " << SettledRowsFilled
                                         << ", the settled cells); got " << Described(Loop.GameState);
    }
  }
}
// clang-format on

// The clock's own loop around the passes: from the menu, through a game,
// to the end, all typed at once.
TEST(MainLoop, RunGoesFromTheMenuThroughAGameToTheEnd) {
  struct Case {
    std::string Typed;
    int MenusShown;
    bool GameShown;
  };
  const Case Cases[] = {
      {"3\n", 1, false},
      {"2\n3\n", 2, false},
      {"2\n1\n" + std::string(F2), 2, true},
      {"1\n" + std::string(F1) + "1\n" + F2, 2, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Typed);
    TestTerminal Pipes;
    OpenPipeConsole(Pipes);
    Pipes.Type(C.Typed);
    Pipes.CloseKeyboard();  // the menu ends the loop on ended input, whatever came before
    ::Run();
    const std::string Screen = Pipes.Drain();
    int MenusShown = 0;
    for (std::size_t At = Screen.find(MenuTitle); At != std::string::npos;
         At = Screen.find(MenuTitle, At + 1))
      ++MenusShown;
    EXPECT_EQ(MenusShown, C.MenusShown);
    EXPECT_EQ(Screen.find("Next Block:") != std::string::npos, C.GameShown);
  }
}
