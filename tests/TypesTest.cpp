#include <gtest/gtest.h>

#include <type_traits>

#include "Types.h"

TEST(Types, WidthsAndOrdinals) {
  static_assert(sizeof(TGamestateId) == 4 && sizeof(TBlockId) == 4 && sizeof(TBlockOrientation) == 4);
  static_assert(sizeof(TBlock{}.X) == 1 && std::is_signed_v<decltype(TBlock{}.X.Value)>);
  static_assert(sizeof(TBlock{}.Orientation) == 1 && std::is_signed_v<decltype(TBlock{}.Orientation.Value)>);
  static_assert(sizeof(TBoundary) == 4 && std::is_unsigned_v<decltype(TBoundary{}.Upper.Value)>);
  static_assert(sizeof(TGameState{}.RowsFilled) == 2 && sizeof(TGameState{}.TimeTillDraw) == 8);
  EXPECT_EQ(StateGame, 0);
  EXPECT_EQ(StateMenu, 1);
  EXPECT_EQ(StateQuit, 2);
  EXPECT_EQ(static_cast<char>(TBlockT), 'T');
  EXPECT_EQ(static_cast<char>(TBlockZ), 'Z');
  EXPECT_EQ(Up, 0);
  EXPECT_EQ(Left, 3);
}

TEST(Types, StoresOutsideTheFieldRaiseRangeError) {
  TBlock Block;
  Block.X = -128;
  Block.Y = 127;
  EXPECT_EQ(Block.X, -128);
  EXPECT_THROW(Block.X = Block.X - 1, ERangeError);
  EXPECT_THROW(Block.Y = Block.Y + 1, ERangeError);
  EXPECT_EQ(Block.Y, 127) << "a refused store leaves the field as it was";
  TGameState Game;
  Game.RowsFilled = 65535;
  EXPECT_THROW(Game.RowsFilled = Game.RowsFilled + 1, ERangeError);
  EXPECT_THROW(Block.Boundary.Upper = -1, ERangeError);
}

TEST(Types, OverflowRaisesArithmeticOverflow) {
  EXPECT_THROW(CheckedSub<int64_t>(INT64_MIN, 1), EIntOverflow);
  EXPECT_THROW(CheckedAdd<int32_t>(INT32_MAX, 1), EIntOverflow);
  EXPECT_THROW(CheckedMul<int32_t>(65536, 65536), EIntOverflow);
  EXPECT_EQ(CheckedSub<int64_t>(5, 6), -1);
  try {
    CheckedAdd<int64_t>(INT64_MAX, 1);
  } catch (const Exception& Failure) {
    EXPECT_STREQ(Failure.Kind(), "EIntOverflow");
    EXPECT_STREQ(Failure.Message(), "Arithmetic overflow");
  }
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
  try {
    Field[0][-1];
  } catch (const Exception& Failure) {
    EXPECT_STREQ(Failure.Kind(), "ERangeError");
    EXPECT_STREQ(Failure.Message(), "Range check error");
  }
}
