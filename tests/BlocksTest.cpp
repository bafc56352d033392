#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "Blocks.h"
#include "BlocksInternal.h"

namespace {

using TCellSet = std::set<std::pair<int, int>>;  // (x, y) pairs

struct TExtent {
  int Upper, Left, Lower, Right;
  bool operator==(const TExtent&) const = default;
};

// Everything the shape, boundary and creation tables say about one kind.
struct KindCase {
  TBlockId Id;
  void (*Fill)(TBlock&);
  std::size_t Size;
  std::array<TCellSet, 4> SetCells;  // per orientation, matrix (x, y)
  std::array<TExtent, 4> Boundary;   // per orientation
  TCellSet SpawnCells;               // game-field (x, y) of a new block
};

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

std::string KindName(TBlockId Id) { return std::string("kind ") + static_cast<char>(Id); }

TCellSet SetCellsOf(const TBlockMatrix& Matrix) {
  TCellSet Cells;
  for (std::size_t X = 0; X < Matrix.Length(); ++X)
    for (std::size_t Y = 0; Y < Matrix[X].Length(); ++Y)
      if (Matrix[X][Y]) Cells.insert({static_cast<int>(X), static_cast<int>(Y)});
  return Cells;
}

TExtent ExtentOf(const TBoundary& Boundary) {
  return {Boundary.Upper, Boundary.Left, Boundary.Lower, Boundary.Right};
}

bool SameCells(const TBlockCells& A, const TBlockCells& B) {
  if (A.Length() != B.Length()) return false;
  for (std::size_t O = 0; O < A.Length(); ++O) {
    if (A[O].Length() != B[O].Length()) return false;
    for (std::size_t X = 0; X < A[O].Length(); ++X) {
      if (A[O][X].Length() != B[O][X].Length()) return false;
      for (std::size_t Y = 0; Y < A[O][X].Length(); ++Y)
        if (A[O][X][Y] != B[O][X][Y]) return false;
    }
  }
  return true;
}

// Every field of a block, for checking that a routine left it alone.
void ExpectSameBlock(const TBlock& Want, const TBlock& Got) {
  EXPECT_EQ(Got.X, Want.X);
  EXPECT_EQ(Got.Y, Want.Y);
  EXPECT_EQ(Got.Colour, Want.Colour);
  EXPECT_EQ(Got.Id, Want.Id);
  EXPECT_EQ(Got.Orientation, Want.Orientation);
  EXPECT_EQ(ExtentOf(Got.Boundary), ExtentOf(Want.Boundary));
  EXPECT_TRUE(SameCells(Got.Cells, Want.Cells));
}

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
      for (std::size_t X = 0; X < Kind.Size; ++X) EXPECT_EQ(Matrix[X].Length(), Kind.Size);
      EXPECT_EQ(SetCellsOf(Matrix), Kind.SetCells[O]);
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
