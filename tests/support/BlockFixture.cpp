#include "support/BlockFixture.h"

#include <gtest/gtest.h>

#include "Blocks.h"

std::string KindName(TBlockId Id) { return std::string("kind ") + static_cast<char>(Id); }

TCellSet SetCellsOf(const TBlockMatrix& Matrix) {
  TCellSet Cells;
  for (std::size_t X = 0; X < Matrix.Length(); ++X)
    for (std::size_t Y = 0; Y < Matrix[X].Length(); ++Y)
      if (Matrix[X][Y]) Cells.insert({static_cast<int>(X), static_cast<int>(Y)});
  return Cells;
}

TCellSet MatrixCellsOf(const TBlock& Block) { return SetCellsOf(Block.Cells[Block.Orientation]); }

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
