#include "support/BlockFixture.h"

#include <gtest/gtest.h>

#include "Blocks.h"

std::string KindName(TBlockId Id) { return std::string("kind ") + static_cast<char>(Id); }

TCellSet MatrixCellsOf(const TBlock& Block) {
  TCellSet Cells;
  for (const TMatrixCell& Cell : OccupiedCells(Block)) Cells.insert({Cell.X, Cell.Y});
  return Cells;
}

TCellSet FieldCellsOf(const TBlock& Block) {
  TCellSet Cells;
  for (auto [X, Y] : MatrixCellsOf(Block)) Cells.insert({Block.X + X, Block.Y + Y});
  return Cells;
}

std::ostream& operator<<(std::ostream& Out, const TExtent& Extent) {
  return Out << "{Upper " << Extent.Upper << ", Left " << Extent.Left << ", Lower " << Extent.Lower
             << ", Right " << Extent.Right << "}";
}

TExtent ExtentOf(const TBoundary& Boundary) {
  return {Boundary.Upper, Boundary.Left, Boundary.Lower, Boundary.Right};
}

bool SameCells(const TBlockCells& A, const TBlockCells& B) {
  if (A.Length() != B.Length()) return false;
  const int Orientations = static_cast<int>(A.Length());
  for (int O = 0; O < Orientations; ++O) {
    if (A[O].Length() != B[O].Length()) return false;
    const int Columns = static_cast<int>(A[O].Length());
    for (int X = 0; X < Columns; ++X) {
      if (A[O][X].Length() != B[O][X].Length()) return false;
      const int Rows = static_cast<int>(A[O][X].Length());
      for (int Y = 0; Y < Rows; ++Y)
        if (A[O][X][Y] != B[O][X][Y]) return false;
    }
  }
  return true;
}

void ExpectSameBlock(const TBlock& Want, const TBlock& Got) {
  EXPECT_EQ(Got.X, Want.X);
  EXPECT_EQ(Got.Y, Want.Y);
  EXPECT_EQ(Got.Colour, Want.Colour);
  EXPECT_EQ(Got.Id, Want.Id);
  EXPECT_EQ(Got.Orientation, Want.Orientation);
  EXPECT_EQ(ExtentOf(Got.Boundary), ExtentOf(Want.Boundary));
  EXPECT_TRUE(SameCells(Got.Cells, Want.Cells));
}

TBlock PlacedBlock(TBlockId Kind, int Orientation, int X, int Y, int Colour) {
  TBlock Block = CreateBlock(Kind);
  for (int Turn = 0; Turn < Orientation; ++Turn) RotateBlock(true, Block);
  Block.X = X;
  Block.Y = Y;
  Block.Colour = Colour;
  return Block;
}
