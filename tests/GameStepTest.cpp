/*
 * Each test drives DoGame by hand, passing the elapsed time as a number, so no real clock is
 * involved. The fixture starts a seeded game on a piped console. A test then sets the block, the
 * field cells and the two countdown timers, types a key if it needs one, and checks the returned
 * state, the changed game and whether anything was written. The last test checks the fall interval
 * on its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "Blocks.h"
#include "Game.h"
#include "GameInternal.h"
#include "console/Console.h"
#include "console/Random.h"
#include "support/TestTerminal.h"

namespace {

// A game step's surroundings: a console on pipes whose keyboard the test
// types on, and a game whose block stands where the test puts it.
class GameStep : public ::testing::Test {
protected:
  void SetUp() override {
    OpenPipeConsole(Terminal);
    RandomSeed(3);
    Game = EnterGame();
    // Discards what the start wrote, so that Redrawn reports only the output of later steps.
    Terminal.Drain();
  }

  // Puts an O block (rows Y..Y+1, columns 4..5) in play, timers far off.
  void PlaceO(int Y) {
    Game.Block = CreateBlock(TBlockO);
    Game.Block.X = 4;
    Game.Block.Y = Y;
    Game.TimeTillDraw = 1000;
    Game.TimeTillFall = 1000;
  }

  // Reading empties the output, so each call answers for the steps since the last drain.
  bool Redrawn() { return !Terminal.Drain().empty(); }

  TestTerminal Terminal;
  TGameState Game;
};

const std::string F1 = "\x1bOP";
const std::string F2 = "\x1bOQ";

}  // namespace

TEST_F(GameStep, FreshGame) {
  // Already below zero, so even a step of 0 redraws.
  EXPECT_EQ(Game.TimeTillDraw, -1);
  EXPECT_EQ(Game.TimeTillFall, 700);
  EXPECT_EQ(Game.RowsFilled, 0);
  ASSERT_EQ(Game.GameField.Length(), 10u);
  for (int X = 0; X < 10; ++X) {
    ASSERT_EQ(Game.GameField[X].Length(), 20u);
    for (int Y = 0; Y < 20; ++Y) {
      EXPECT_FALSE(Game.GameField[X][Y].Blocked);
      EXPECT_EQ(Game.GameField[X][Y].Colour, 0);
    }
  }
  EXPECT_EQ(Game.Block.X, 3);
  EXPECT_EQ(Game.Block.Y, 0);
  EXPECT_EQ(Game.Block.Orientation, 0);
  // The draws in order: the first kind, its colour, the next kind.
  RandomSeed(3);
  // With the seed of SetUp the generator repeats the numbers EnterGame drew, so these three calls
  // must keep their order.
  TBlockId First = CreateRandomBlockId();
  uint32_t Colour = 1 + RandomBelow(5);
  TBlockId Next = CreateRandomBlockId();
  EXPECT_EQ(Game.Block.Id, First);
  EXPECT_EQ(Game.Block.Colour, Colour);
  EXPECT_EQ(Game.NextBlock, Next);
}

TEST_F(GameStep, FirstStepRedrawsAtOnceThenTheTimerRulesTheRedraws) {
  EXPECT_EQ(DoGame(0, Game), StateGame);
  EXPECT_TRUE(Redrawn());
  EXPECT_EQ(Game.TimeTillDraw, 200);
  EXPECT_EQ(Game.Block.Y, 0);
  DoGame(200, Game);
  EXPECT_FALSE(Redrawn()) << "a timer at exactly 0 waits";
  EXPECT_EQ(Game.TimeTillDraw, 0);
  // 0 - 37 is below zero, and the timer restarts at 200, not at 163.
  DoGame(37, Game);
  EXPECT_TRUE(Redrawn());
  EXPECT_EQ(Game.TimeTillDraw, 200) << "the overshoot is dropped";
}

TEST_F(GameStep, IdleStepOnlyCountsDown) {
  PlaceO(5);
  TGameState Before = Game;
  EXPECT_EQ(DoGame(1, Game), StateGame);
  EXPECT_EQ(Terminal.Drain(), "") << "nothing is written";
  EXPECT_EQ(Game.TimeTillDraw, 999);
  EXPECT_EQ(Game.TimeTillFall, 999);
  EXPECT_EQ(Game.Block.Y, Before.Block.Y);
  EXPECT_EQ(Game.Block.X, Before.Block.X);
}

TEST_F(GameStep, FallsOnlyBelowZeroAndTakesTheFullInterval) {
  PlaceO(5);
  Game.TimeTillFall = 5;
  DoGame(5, Game);
  EXPECT_EQ(Game.Block.Y, 5);
  Game.TimeTillFall = 5;
  // 5 - 6 = -1 makes the block fall, while 5 - 5 = 0 above did not.
  DoGame(6, Game);
  EXPECT_EQ(Game.Block.Y, 6);
  EXPECT_EQ(Game.TimeTillFall, 700);
}

TEST_F(GameStep, LongStepRedrawsOnceAndFallsOneRow) {
  // The fall timer passes zero by 4300, several intervals' worth, yet the missed falls are not
  // made up.
  EXPECT_EQ(DoGame(5000, Game), StateGame);
  EXPECT_EQ(Game.Block.Y, 1);
  EXPECT_EQ(Game.TimeTillDraw, 200);
  EXPECT_EQ(Game.TimeTillFall, 700);
  EXPECT_TRUE(Redrawn());
}

TEST_F(GameStep, LandedBlockIsLockedOneFallLater) {
  PlaceO(17);  // lowest row 18
  Game.TimeTillFall = 0;
  DoGame(1, Game);
  EXPECT_EQ(Game.Block.Y, 18) << "onto the floor, not yet locked";
  EXPECT_FALSE(Game.GameField[4][19].Blocked);
  // Noted before the step, because the lock brings this block into play.
  TBlockId Next = Game.NextBlock;
  Game.TimeTillFall = 0;
  DoGame(1, Game);
  EXPECT_TRUE(Game.GameField[4][19].Blocked) << "locked without a move";
  EXPECT_TRUE(Game.GameField[5][18].Blocked);
  EXPECT_EQ(Game.Block.Id, Next);
  EXPECT_EQ(Game.Block.Y, 0);
}

TEST_F(GameStep, BlockRestingOnSettledCellsIsLockedInOneStep) {
  PlaceO(10);  // rows 10 and 11
  // One cell under column 4 is enough to hold the block, though column 5 is free below it.
  Game.GameField[4][12] = {true, 2};
  Game.TimeTillFall = 0;
  DoGame(1, Game);
  EXPECT_TRUE(Game.GameField[4][11].Blocked);
  EXPECT_TRUE(Game.GameField[5][10].Blocked);
  // Row 9, just above the block: it was not locked a row too high.
  EXPECT_FALSE(Game.GameField[4][12 - 3].Blocked);
  EXPECT_EQ(Game.Block.Y, 0);
}

TEST_F(GameStep, LevelReachedByALockSetsTheNextIntervalAtOnce) {
  PlaceO(18);
  // The O fills the gap at columns 4 and 5, which completes row 19.
  for (int X = 0; X < 10; ++X)
    if (X != 4 && X != 5) Game.GameField[X][19] = {true, 1};
  Game.RowsFilled = 9;
  Game.TimeTillFall = 0;
  DoGame(1, Game);
  EXPECT_EQ(Game.RowsFilled, 10);
  // The tenth row gives level 1, so the new interval is 700 - 50, not the 700 of the level before
  // the lock.
  EXPECT_EQ(Game.TimeTillFall, 650);
}

TEST_F(GameStep, LostGameReturnsToTheMenuEvenWithF2) {
  PlaceO(18);
  // The start area is taken: whatever block comes next overlaps.
  for (int X = 3; X <= 6; ++X)
    for (int Y = 0; Y <= 3; ++Y) Game.GameField[X][Y] = {true, 5};
  Game.TimeTillFall = 0;
  // F2 alone would give StateQuit; the lost game outranks it.
  Terminal.Type(F2);
  EXPECT_EQ(DoGame(1, Game), StateMenu);
}

TEST_F(GameStep, F1AndF2DoNotCutTheStepShort) {
  for (const std::string& Key : {F1, F2}) {
    // Placed anew for each key, since the step before moved the block to row 6.
    PlaceO(5);
    Game.TimeTillDraw = 0;
    Game.TimeTillFall = 0;
    Terminal.Type(Key);
    EXPECT_EQ(DoGame(1, Game), Key == F1 ? StateMenu : StateQuit);
    EXPECT_TRUE(Redrawn());
    EXPECT_EQ(Game.Block.Y, 6);
  }
}

TEST_F(GameStep, KeyActsBeforeTheRedrawAndTheFall) {
  PlaceO(5);
  Game.TimeTillDraw = 0;
  Game.TimeTillFall = 0;
  // After the move the O covers columns 3 and 4, rows 5 and 6. Unmoved, it would have fallen
  // freely to row 6.
  Game.GameField[3][7] = {true, 1};  // below the block only after it moved left
  Terminal.Type("\x1b[D");
  DoGame(1, Game);
  EXPECT_EQ(Game.Block.X, 3);
  EXPECT_EQ(Game.Block.Y, 0) << "the moved block landed on the cell and was locked";
  EXPECT_TRUE(Game.GameField[3][6].Blocked);
}

TEST(FallTime, ShrinksByLevelDownToTheFloor) {
  struct Case {
    int RowsFilled;
    int64_t Want;
  };
  // Every ten rows take off 50: 55 rows are level 5, 700 - 250 = 450. From level 10 on the result
  // stays at 200, where level 25 would otherwise go below zero.
  const Case Cases[] = {{0, 700},  {9, 700},   {10, 650},  {20, 600},   {55, 450},
                        {99, 250}, {100, 200}, {250, 200}, {65535, 200}};
  TGameState Game;
  for (const Case& C : Cases) {
    Game.RowsFilled = C.RowsFilled;
    EXPECT_EQ(CalculateFallTime(Game), C.Want) << C.RowsFilled;
  }
}
