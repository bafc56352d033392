#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Types.h"

TEST(Types, EveryCheckedFieldHoldsItsWholeRangeAndNothingBeyond) {
  TGameState Game;
  Game.GameField.SetLength(1);
  Game.GameField[0].SetLength(1);
  struct Case {
    const char* Name;
    std::function<void(int64_t)> Store;
    std::function<int64_t()> Read;
    int64_t Lowest, Highest;
  };
  const Case Cases[] = {
      {"X", [&](int64_t V) { Game.Block.X = V; }, [&] { return int64_t{Game.Block.X}; }, -128, 127},
      {"Y", [&](int64_t V) { Game.Block.Y = V; }, [&] { return int64_t{Game.Block.Y}; }, -128, 127},
      {"Orientation", [&](int64_t V) { Game.Block.Orientation = V; },
       [&] { return int64_t{Game.Block.Orientation}; }, -128, 127},
      {"block Colour", [&](int64_t V) { Game.Block.Colour = V; }, [&] { return int64_t{Game.Block.Colour}; },
       0, 255},
      {"Boundary.Upper", [&](int64_t V) { Game.Block.Boundary.Upper = V; },
       [&] { return int64_t{Game.Block.Boundary.Upper}; }, 0, 255},
      {"Boundary.Left", [&](int64_t V) { Game.Block.Boundary.Left = V; },
       [&] { return int64_t{Game.Block.Boundary.Left}; }, 0, 255},
      {"Boundary.Lower", [&](int64_t V) { Game.Block.Boundary.Lower = V; },
       [&] { return int64_t{Game.Block.Boundary.Lower}; }, 0, 255},
      {"Boundary.Right", [&](int64_t V) { Game.Block.Boundary.Right = V; },
       [&] { return int64_t{Game.Block.Boundary.Right}; }, 0, 255},
      {"field cell Colour", [&](int64_t V) { Game.GameField[0][0].Colour = V; },
       [&] { return int64_t{Game.GameField[0][0].Colour}; }, 0, 255},
      {"RowsFilled", [&](int64_t V) { Game.RowsFilled = V; }, [&] { return int64_t{Game.RowsFilled}; }, 0,
       65535},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_NO_THROW(C.Store(C.Lowest));
    EXPECT_EQ(C.Read(), C.Lowest);
    ASSERT_NO_THROW(C.Store(C.Highest));
    EXPECT_EQ(C.Read(), C.Highest);
    EXPECT_THROW(C.Store(C.Highest + 1), ERangeError);
    EXPECT_EQ(C.Read(), C.Highest) << "a refused store leaves the field as it was";
    EXPECT_THROW(C.Store(C.Lowest - 1), ERangeError);
    EXPECT_THROW(C.Store(C.Lowest - 1000000), ERangeError);
    EXPECT_THROW(C.Store(C.Highest + 1000000), ERangeError);
    EXPECT_EQ(C.Read(), C.Highest);
  }
  // The timers hold milliseconds beyond what 32 bits hold, either sign.
  Game.TimeTillDraw = int64_t{-5000000000};
  Game.TimeTillFall = int64_t{5000000000};
  EXPECT_EQ(Game.TimeTillDraw, int64_t{-5000000000});
  EXPECT_EQ(Game.TimeTillFall, int64_t{5000000000});
}

TEST(Types, OverflowRaisesArithmeticOverflow) {
  EXPECT_THROW(CheckedSub<int64_t>(INT64_MIN, 1), EIntOverflow);
  EXPECT_THROW(CheckedAdd<int32_t>(INT32_MAX, 1), EIntOverflow);
  EXPECT_THROW(CheckedMul<int32_t>(65536, 65536), EIntOverflow);
  EXPECT_EQ(CheckedSub<int64_t>(5, 6), -1);
  EXPECT_THROW(
      {
        try {
          CheckedAdd<int64_t>(INT64_MAX, 1);
        } catch (const Exception& Failure) {
          EXPECT_STREQ(Failure.Kind(), "EIntOverflow");
          EXPECT_STREQ(Failure.Message(), "Arithmetic overflow");
          throw;
        }
      },
      EIntOverflow);
}

TEST(Types, IndexOutsideItsArrayRaisesRangeError) {
  TGameField Field;
  EXPECT_THROW(Field[0], ERangeError) << "a field not yet built has no columns";
  Field.SetLength(GameFieldWidth);
  for (int X = 0; X < GameFieldWidth; ++X) Field[X].SetLength(GameFieldHeight);
  EXPECT_NO_THROW(Field[9][19]);
  EXPECT_THROW(Field[10][0], ERangeError);
  EXPECT_THROW(Field[0][20], ERangeError);
  EXPECT_THROW(Field[-1][0], ERangeError);
  EXPECT_THROW(Field.SetLength(11), ERangeError);
  EXPECT_THROW(
      {
        try {
          Field[0][-1];
        } catch (const Exception& Failure) {
          EXPECT_STREQ(Failure.Kind(), "ERangeError");
          EXPECT_STREQ(Failure.Message(), "Range check error");
          throw;
        }
      },
      ERangeError);
}

TEST(Types, AddAppendsUntilTheArrayIsFullAndAWalkSeesWhatWasAdded) {
  TArray<int, 3> Numbers;
  Numbers.Add(4);
  Numbers.Add(5);
  EXPECT_EQ(std::vector<int>(Numbers.begin(), Numbers.end()), (std::vector<int>{4, 5}));
  Numbers.Add(6);
  EXPECT_THROW(Numbers.Add(7), ERangeError);
  EXPECT_EQ(std::vector<int>(Numbers.begin(), Numbers.end()), (std::vector<int>{4, 5, 6}));
}
