#include <gtest/gtest.h>

#include <string>

#include "GameInternal.h"
#include "MainLoop.h"
#include "console/Random.h"
#include "support/FieldFixture.h"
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
    EXPECT_EQ(Pipes.Drain().find(MenuTitle) != std::string::npos, P.MenuShown);
    if (P.Game == TGameCheck::Fresh) {
      EXPECT_TRUE(IsFresh(Loop.GameState)) << FieldToText(Loop.GameState.GameField);
    }
    if (P.Game == TGameCheck::Old) {
      EXPECT_TRUE(IsOld(Loop.GameState)) << FieldToText(Loop.GameState.GameField);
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
