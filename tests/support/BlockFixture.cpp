/*
 * Gives tests two views of a block's cells: one parsed from text drawings, the other read out of a
 * TBlock's own matrices. Both end up as sets of (x, y) pairs, so they compare directly, whatever
 * order the cells were visited in. The drawing side calls none of the game's code, while
 * PlacedBlock builds its block through CreateBlock and RotateBlock. Whole blocks are compared
 * field by field, with the boundary turned into a printable TExtent first.
 */
#include "support/BlockFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "Blocks.h"

namespace {

// Each kind drawn row by row, top row first, its four orientations side by
// side (Up, Right, Down, Left) with a blank between them: 'X' a set cell,
// '.' a clear one.
struct TShapeDrawing {
  TBlockId Kind;
  const char* Rows[4];  // as many as the matrix has rows; the others null
};

// The drawings are laid out as the shapes look; keep them so.
// clang-format off
const TShapeDrawing ShapeDrawings[] = {
    {TBlockO, {"XX XX XX XX",
               "XX XX XX XX"}},
    {TBlockI, {".X.. .... .X.. ....",
               ".X.. XXXX .X.. XXXX",
               ".X.. .... .X.. ....",
               ".X.. .... .X.. ...."}},
    {TBlockT, {".X. .X. ... .X.",
               "XXX .XX XXX XX.",
               "... .X. .X. .X."}},
    {TBlockS, {".XX .X. .XX .X.",
               "XX. .XX XX. .XX",
               "... ..X ... ..X"}},
    {TBlockZ, {"XX. .X. XX. .X.",
               ".XX XX. .XX XX.",
               "... X.. ... X.."}},
    {TBlockJ, {".X. X.. .XX ...",
               ".X. XXX .X. XXX",
               "XX. ... .X. ..X"}},
    {TBlockL, {".X. ... XX. ..X",
               ".X. XXX .X. XXX",
               ".XX X.. .X. ..."}},
};
// clang-format on

const TShapeDrawing& DrawingOf(TBlockId Kind) {
  for (const TShapeDrawing& Drawing : ShapeDrawings)
    if (Drawing.Kind == Kind) return Drawing;
  // A kind without a drawing throws here, so callers can use the returned reference unchecked.
  throw std::invalid_argument("no drawing of " + KindName(Kind));
}

}  // namespace

std::string KindName(TBlockId Id) { return std::string("kind ") + static_cast<char>(Id); }

// A row holds four matrices' rows and three blanks.
int ShapeSizeOf(TBlockId Kind) { return (static_cast<int>(std::strlen(DrawingOf(Kind).Rows[0])) - 3) / 4; }

TCellSet ShapeCellsOf(TBlockId Kind, int Orientation) {
  const TShapeDrawing& Drawing = DrawingOf(Kind);
  const int Size = ShapeSizeOf(Kind);
  TCellSet Cells;
  // Each orientation starts Size + 1 characters after the one before, the extra one being the
  // blank. For TBlockT (Size 3), orientation 2, cell (1, 2) is character 2 * 4 + 1 = 9 of the
  // third row, an 'X'. Orientation must stay within 0 to 3, or the index leaves the text.
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X)
      if (Drawing.Rows[Y][Orientation * (Size + 1) + X] == 'X') Cells.insert({X, Y});
  return Cells;
}

TCellSet ShapeFieldCells(TBlockId Kind, int Orientation, int X, int Y) {
  TCellSet Cells;
  for (auto [MatrixX, MatrixY] : ShapeCellsOf(Kind, Orientation)) Cells.insert({X + MatrixX, Y + MatrixY});
  return Cells;
}

TCellSet MatrixCellsOf(const TBlock& Block) {
  TCellSet Cells;
  // The block's matrices are indexed column first, [X][Y], unlike the drawings, which are indexed
  // row first.
  const TBlockMatrix& Matrix = Block.Cells[Block.Orientation];
  const int Columns = static_cast<int>(Matrix.Length());
  for (int X = 0; X < Columns; ++X) {
    const int Rows = static_cast<int>(Matrix[X].Length());
    for (int Y = 0; Y < Rows; ++Y)
      if (Matrix[X][Y]) Cells.insert({X, Y});
  }
  return Cells;
}

TCellSet FieldCellsOf(const TBlock& Block) {
  TCellSet Cells;
  // Matrix cell (1, 2) of a block at (3, 4) becomes field cell (4, 6).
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
  // Lengths are compared at each level before anything is indexed, so the loops can use A's bounds
  // for B as well.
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
  // EXPECT rather than ASSERT lets one run report every field that differs.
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
  // Set after the turns, so the requested corner holds whatever RotateBlock does to the position.
  Block.X = X;
  Block.Y = Y;
  Block.Colour = Colour;
  return Block;
}
