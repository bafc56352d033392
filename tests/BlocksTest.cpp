#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Blocks.h"
#include "BlocksInternal.h"
#include "console/Random.h"
#include "support/BlockFixture.h"

namespace {

// Everything the shape, boundary and creation tables say about one kind.
struct KindCase {
  TBlockId Id;
  void (*Fill)(TBlock&);
  std::size_t Size;
  std::array<TCellSet, 4> SetCells;  // per orientation, matrix (x, y)
  std::array<TExtent, 4> Boundary;   // per orientation
  TCellSet SpawnCells;               // game-field (x, y) of a new block
};

// The table is laid out by kind and orientation; keep it so.
// clang-format off
const KindCase Kinds[] = {
    {TBlockO, FillBlockO, 2,
     {{{{0, 0}, {1, 0}, {0, 1}, {1, 1}},
       {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
       {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
       {{0, 0}, {1, 0}, {0, 1}, {1, 1}}}},
     {{{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}}},
     {{3, 0}, {4, 0}, {3, 1}, {4, 1}}},
    {TBlockI, FillBlockI, 4,
     {{{{1, 0}, {1, 1}, {1, 2}, {1, 3}},
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}},
       {{1, 0}, {1, 1}, {1, 2}, {1, 3}},
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}}}},
     {{{0, 1, 3, 1}, {1, 0, 1, 3}, {0, 1, 3, 1}, {1, 0, 1, 3}}},
     {{4, 0}, {4, 1}, {4, 2}, {4, 3}}},
    {TBlockT, FillBlockT, 3,
     {{{{1, 0}, {0, 1}, {1, 1}, {2, 1}},
       {{1, 0}, {1, 1}, {2, 1}, {1, 2}},
       {{0, 1}, {1, 1}, {2, 1}, {1, 2}},
       {{1, 0}, {0, 1}, {1, 1}, {1, 2}}}},
     {{{0, 0, 1, 2}, {0, 1, 2, 2}, {1, 0, 2, 2}, {0, 0, 2, 1}}},
     {{4, 0}, {3, 1}, {4, 1}, {5, 1}}},
    {TBlockS, FillBlockS, 3,
     {{{{1, 0}, {2, 0}, {0, 1}, {1, 1}},
       {{1, 0}, {1, 1}, {2, 1}, {2, 2}},
       {{1, 0}, {2, 0}, {0, 1}, {1, 1}},
       {{1, 0}, {1, 1}, {2, 1}, {2, 2}}}},
     {{{0, 0, 1, 2}, {0, 1, 2, 2}, {0, 0, 1, 2}, {0, 1, 2, 2}}},
     {{4, 0}, {5, 0}, {3, 1}, {4, 1}}},
    {TBlockZ, FillBlockZ, 3,
     {{{{0, 0}, {1, 0}, {1, 1}, {2, 1}},
       {{1, 0}, {0, 1}, {1, 1}, {0, 2}},
       {{0, 0}, {1, 0}, {1, 1}, {2, 1}},
       {{1, 0}, {0, 1}, {1, 1}, {0, 2}}}},
     {{{0, 0, 1, 2}, {0, 0, 2, 1}, {0, 0, 1, 2}, {0, 0, 2, 1}}},
     {{3, 0}, {4, 0}, {4, 1}, {5, 1}}},
    {TBlockJ, FillBlockJ, 3,
     {{{{1, 0}, {1, 1}, {0, 2}, {1, 2}},
       {{0, 0}, {0, 1}, {1, 1}, {2, 1}},
       {{1, 0}, {2, 0}, {1, 1}, {1, 2}},
       {{0, 1}, {1, 1}, {2, 1}, {2, 2}}}},
     {{{0, 0, 2, 1}, {0, 0, 1, 2}, {0, 1, 2, 2}, {1, 0, 2, 2}}},
     {{4, 0}, {4, 1}, {3, 2}, {4, 2}}},
    {TBlockL, FillBlockL, 3,
     {{{{1, 0}, {1, 1}, {1, 2}, {2, 2}},
       {{0, 1}, {1, 1}, {2, 1}, {0, 2}},
       {{0, 0}, {1, 0}, {1, 1}, {1, 2}},
       {{2, 0}, {0, 1}, {1, 1}, {2, 1}}}},
     {{{0, 1, 2, 2}, {1, 0, 2, 2}, {0, 0, 2, 1}, {0, 0, 1, 2}}},
     {{4, 0}, {4, 1}, {4, 2}, {5, 2}}},
};
// clang-format on

// A block whose every field differs from what any routine here would write,
// its cells four full 4 x 4 matrices.
TBlock DirtyBlock() {
  TBlock Block;
  Block.X = -7;
  Block.Y = 11;
  Block.Colour = 200;
  Block.Id = static_cast<TBlockId>('K');
  Block.Orientation = 2;
  Block.Boundary = {9, 8, 7, 6};
  Block.Cells.SetLength(4);
  for (int O = 0; O < 4; ++O) {
    Block.Cells[O].SetLength(4);
    for (int X = 0; X < 4; ++X) {
      Block.Cells[O][X].SetLength(4);
      for (int Y = 0; Y < 4; ++Y) Block.Cells[O][X][Y] = true;
    }
  }
  return Block;
}

TBlock FilledBlock(const KindCase& Kind, int Orientation) {
  TBlock Block;
  Kind.Fill(Block);
  Block.Id = Kind.Id;
  Block.Orientation = Orientation;
  CalculateBoundary(Block);
  return Block;
}

}  // namespace

TEST(BlockShapes, FillWritesTheTabledPatternsOverAnyEarlierCells) {
  for (const KindCase& Kind : Kinds) {
    SCOPED_TRACE(KindName(Kind.Id));
    TBlock Block = DirtyBlock();
    Kind.Fill(Block);
    ASSERT_EQ(Block.Cells.Length(), 4u);
    for (int O = 0; O < 4; ++O) {
      SCOPED_TRACE("orientation " + std::to_string(O));
      const TBlockMatrix& Matrix = Block.Cells[O];
      ASSERT_EQ(Matrix.Length(), Kind.Size);
      for (int X = 0; X < static_cast<int>(Kind.Size); ++X) EXPECT_EQ(Matrix[X].Length(), Kind.Size);
      Block.Orientation = O;
      EXPECT_EQ(MatrixCellsOf(Block), Kind.SetCells[O]);
    }
  }
}

TEST(BlockShapes, FillTouchesNoOtherField) {
  for (const KindCase& Kind : Kinds) {
    SCOPED_TRACE(KindName(Kind.Id));
    TBlock Block = DirtyBlock();
    TBlock Before = Block;
    Kind.Fill(Block);
    Before.Cells = Block.Cells;
    ExpectSameBlock(Before, Block);
  }
}

TEST(BlockShapes, OccupiedCellsComeColumnByColumn) {
  // Column by column from the left, top to bottom within a column: the
  // order in which the game tests, locks and draws a block's cells. The
  // table's sets hold their pairs in that order.
  for (const KindCase& Kind : Kinds) {
    for (int O = 0; O < 4; ++O) {
      SCOPED_TRACE(KindName(Kind.Id) + ", orientation " + std::to_string(O));
      using TCellList = std::vector<std::pair<int, int>>;
      TCellList Got;
      for (const TMatrixCell& Cell : OccupiedCells(FilledBlock(Kind, O))) Got.emplace_back(Cell.X, Cell.Y);
      EXPECT_EQ(Got, TCellList(Kind.SetCells[O].begin(), Kind.SetCells[O].end()));
    }
  }
  TBlock Block = FilledBlock(Kinds[0], 0);
  Block.Orientation = 4;
  EXPECT_THROW(OccupiedCells(Block), ERangeError);
}

TEST(BlockBoundary, EveryKindAndOrientationGivesTheTabledExtent) {
  for (const KindCase& Kind : Kinds) {
    for (int O = 0; O < 4; ++O) {
      SCOPED_TRACE(KindName(Kind.Id) + ", orientation " + std::to_string(O));
      EXPECT_EQ(ExtentOf(FilledBlock(Kind, O).Boundary), Kind.Boundary[O]);
    }
  }
}

TEST(BlockBoundary, EmptyPatternGivesRowsAndColumnsLessOneThenZeros) {
  // The 4 x 2 matrix tells apart the row count (of column 0) and the column count.
  struct Case {
    std::size_t Columns, Rows;
    TExtent Want;
  };
  for (const Case& C : {Case{3, 3, {2, 2, 0, 0}}, Case{4, 2, {1, 3, 0, 0}}}) {
    TBlock Block;
    Block.Cells.SetLength(4);
    Block.Cells[0].SetLength(C.Columns);
    for (std::size_t X = 0; X < C.Columns; ++X) Block.Cells[0][X].SetLength(C.Rows);
    CalculateBoundary(Block);
    EXPECT_EQ(ExtentOf(Block.Boundary), C.Want) << C.Columns << " x " << C.Rows;
  }
}

TEST(BlockBoundary, OrientationOutsideItsRangeOrAnEmptyMatrixRaisesRangeError) {
  TBlock Block;
  FillBlockT(Block);
  Block.Orientation = 4;
  EXPECT_THROW(CalculateBoundary(Block), ERangeError);
  Block.Orientation = -1;
  EXPECT_THROW(CalculateBoundary(Block), ERangeError);
  Block.Orientation = 0;
  Block.Cells[0].SetLength(0);
  EXPECT_THROW(CalculateBoundary(Block), ERangeError);
}

TEST(BlockRotation, OneTurnStepsToTheNeighbourAndTheOppositeTurnUndoesIt) {
  for (const KindCase& Kind : Kinds) {
    for (int O = 0; O < 4; ++O) {
      for (bool Clockwise : {true, false}) {
        SCOPED_TRACE(KindName(Kind.Id) + ", from " + std::to_string(O) +
                     (Clockwise ? ", clockwise" : ", counter-clockwise"));
        TBlock Block = FilledBlock(Kind, O);
        Block.X = -1;
        Block.Y = 17;
        Block.Colour = 4;
        const TBlock Start = Block;
        const int Want = Clockwise ? (O + 1) % 4 : (O + 3) % 4;

        RotateBlock(Clockwise, Block);
        EXPECT_EQ(Block.Orientation, Want);
        EXPECT_EQ(ExtentOf(Block.Boundary), Kind.Boundary[Want]);
        TBlock Turned = Start;
        Turned.Orientation = Want;
        Turned.Boundary = Block.Boundary;
        ExpectSameBlock(Turned, Block);

        RotateBlock(!Clockwise, Block);
        ExpectSameBlock(Start, Block);
      }
    }
  }
}

TEST(BlockRotation, FourTurnsOneWayGiveTheStart) {
  for (const KindCase& Kind : Kinds) {
    for (bool Clockwise : {true, false}) {
      SCOPED_TRACE(KindName(Kind.Id) + (Clockwise ? ", clockwise" : ", counter-clockwise"));
      TBlock Block = FilledBlock(Kind, 1);
      const TBlock Start = Block;
      for (int Turn = 0; Turn < 4; ++Turn) RotateBlock(Clockwise, Block);
      ExpectSameBlock(Start, Block);
    }
  }
}

TEST(BlockRotation, OrientationPastItsFieldRaisesRangeError) {
  TBlock Block;
  FillBlockT(Block);
  Block.Orientation = 127;
  EXPECT_THROW(RotateBlock(true, Block), ERangeError);
  Block.Orientation = -128;
  EXPECT_THROW(RotateBlock(false, Block), ERangeError);
}

TEST(BlockCreation, NewBlockStandsOnTheTabledFieldCells) {
  RandomSeed(1);
  for (const KindCase& Kind : Kinds) {
    SCOPED_TRACE(KindName(Kind.Id));
    const TBlock Block = CreateBlock(Kind.Id);
    EXPECT_EQ(Block.Id, Kind.Id);
    EXPECT_EQ(Block.X, 3);
    EXPECT_EQ(Block.Y, 0);
    EXPECT_EQ(Block.Orientation, 0);
    EXPECT_EQ(ExtentOf(Block.Boundary), Kind.Boundary[0]);
    EXPECT_TRUE(SameCells(Block.Cells, FilledBlock(Kind, 0).Cells));
    EXPECT_EQ(FieldCellsOf(Block), Kind.SpawnCells);
  }
}

TEST(BlockCreation, ColourDependsNeitherOnTheKindNorOnTheColourBefore) {
  // For every kind each colour from 1 to 5 comes about equally often, and so
  // does every colour after every colour.
  constexpr int PerKind = 10000;
  RandomSeed(20240602);
  std::map<std::pair<int, int>, int> Successions;
  int Before = 0;
  for (const KindCase& Kind : Kinds) {
    SCOPED_TRACE(KindName(Kind.Id));
    std::map<int, int> ColourCount;
    for (int I = 0; I < PerKind; ++I) {
      const int Colour = CreateBlock(Kind.Id).Colour;
      ++ColourCount[Colour];
      if (Before != 0) ++Successions[{Before, Colour}];
      Before = Colour;
    }
    ASSERT_EQ(ColourCount.size(), 5u);
    for (int Colour = 1; Colour <= 5; ++Colour)
      EXPECT_NEAR(ColourCount[Colour], PerKind / 5, PerKind / 50) << "colour " << Colour;
  }
  const int Pairs = BlockCount * PerKind - 1;
  ASSERT_EQ(Successions.size(), 25u);
  for (const auto& [Pair, Count] : Successions)
    EXPECT_NEAR(Count, Pairs / 25, Pairs / 250) << "colour " << Pair.second << " after " << Pair.first;
}

TEST(BlockCreation, EveryKindFollowsEveryKindEquallyOften) {
  // Each call is a fresh draw: no kind is held back after it came, and a
  // kind may come again at once.
  constexpr int Draws = 98000;
  RandomSeed(20240603);
  std::map<std::pair<TBlockId, TBlockId>, int> Successions;
  TBlockId Before = CreateRandomBlockId();
  for (int I = 0; I < Draws; ++I) {
    const TBlockId Kind = CreateRandomBlockId();
    ++Successions[{Before, Kind}];
    Before = Kind;
  }
  ASSERT_EQ(Successions.size(), 49u);
  for (const auto& [Pair, Count] : Successions)
    EXPECT_NEAR(Count, Draws / 49, Draws / 490) << KindName(Pair.second) << " after " << KindName(Pair.first);
}

TEST(BlockCreation, LaterBlockLeavesAnEarlierOneUnchanged) {
  RandomSeed(3);
  TBlock First = CreateBlock(TBlockJ);
  const TBlock Before = First;
  for (const KindCase& Kind : Kinds) {
    TBlock Later = CreateBlock(Kind.Id);
    RotateBlock(true, Later);
  }
  ExpectSameBlock(Before, First);
}

TEST(BlockCreation, UnknownKindThrowsBeforeAnyDraw) {
  for (int Value : {int{'K'}, int{'A'}, int{'z'}, 0, -1}) {
    SCOPED_TRACE("value " + std::to_string(Value));
    RandomSeed(5);
    const uint32_t FirstDraw = RandomBelow(1000000);
    RandomSeed(5);
    try {
      CreateBlock(static_cast<TBlockId>(Value));
      ADD_FAILURE() << "no error";
    } catch (const Exception& Failure) {
      EXPECT_STREQ(Failure.Kind(), "Exception");
      EXPECT_STREQ(Failure.Message(), "Block not yet implemented");
    }
    EXPECT_EQ(RandomBelow(1000000), FirstDraw) << "no draw consumed";
  }
}

TEST(BlockCreation, KindsAndColoursComeEquallyOften) {
  constexpr int Draws = 70000;
  RandomSeed(20240601);
  std::map<TBlockId, int> KindCount;
  std::map<int, int> ColourCount;
  for (int I = 0; I < Draws; ++I) {
    ++KindCount[CreateRandomBlockId()];
    ++ColourCount[CreateBlock(TBlockS).Colour];
  }
  ASSERT_EQ(KindCount.size(), 7u);
  for (const KindCase& Kind : Kinds)
    EXPECT_NEAR(KindCount[Kind.Id], Draws / 7, Draws / 70) << KindName(Kind.Id);
  ASSERT_EQ(ColourCount.size(), 5u);
  for (int Colour = 1; Colour <= 5; ++Colour)
    EXPECT_NEAR(ColourCount[Colour], Draws / 5, Draws / 50) << "colour " << Colour;
}
