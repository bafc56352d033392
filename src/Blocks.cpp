#include "Blocks.h"

#include <cstddef>
#include <string_view>

#include "BlocksInternal.h"
#include "Checked.h"
#include "Errors.h"
#include "console/Random.h"

namespace {

// Builds a kind's four orientation matrices from a drawing of its distinct
// patterns. Rows[y] is matrix row y (top first) of every pattern, side by
// side and one space apart; 'X' is a set cell, '.' a clear one. With one
// drawn pattern all four orientations take it; with two, orientations 2 and
// 3 repeat 0 and 1; with four, each orientation has its own. Every cell of
// every matrix is written. Evaluated at compile time: a malformed drawing
// reaches RaiseRangeError and stops the build.
template <int Size>
constexpr TBlockCells CellsFromDrawing(const std::string_view (&Rows)[Size]) {
  constexpr std::size_t Side = Size;
  const std::size_t Patterns = (Rows[0].size() + 1) / (Side + 1);
  if (Patterns != 1 && Patterns != 2 && Patterns != 4) RaiseRangeError();
  TBlockCells Cells;
  Cells.SetLength(4);
  for (int Orientation = 0; Orientation < 4; ++Orientation) {
    const std::size_t Offset = (static_cast<std::size_t>(Orientation) % Patterns) * (Side + 1);
    TBlockMatrix& Matrix = Cells[Orientation];
    Matrix.SetLength(Side);
    for (int X = 0; X < Size; ++X) {
      Matrix[X].SetLength(Side);
      for (int Y = 0; Y < Size; ++Y) {
        const std::string_view Row = Rows[Y];
        if (Row.size() != Patterns * (Side + 1) - 1) RaiseRangeError();
        const char Cell = Row[Offset + static_cast<std::size_t>(X)];
        if (Cell != 'X' && Cell != '.') RaiseRangeError();
        Matrix[X][Y] = Cell == 'X';
      }
    }
  }
  return Cells;
}

constexpr TBlockCells CellsO = CellsFromDrawing({
    // all four
    "XX",
    "XX",
});

constexpr TBlockCells CellsI = CellsFromDrawing({
    // Up Right
    ".X.. ....",
    ".X.. XXXX",
    ".X.. ....",
    ".X.. ....",
});

constexpr TBlockCells CellsT = CellsFromDrawing({
    // Up Right Down Left
    ".X. .X. ... .X.",
    "XXX .XX XXX XX.",
    "... .X. .X. .X.",
});

constexpr TBlockCells CellsS = CellsFromDrawing({
    // Up Right
    ".XX .X.",
    "XX. .XX",
    "... ..X",
});

constexpr TBlockCells CellsZ = CellsFromDrawing({
    // Up Right
    "XX. .X.",
    ".XX XX.",
    "... X..",
});

constexpr TBlockCells CellsJ = CellsFromDrawing({
    // Up Right Down Left
    ".X. X.. .XX ...",
    ".X. XXX .X. XXX",
    "XX. ... .X. ..X",
});

constexpr TBlockCells CellsL = CellsFromDrawing({
    // Up Right Down Left
    ".X. ... XX. ..X",
    ".X. XXX .X. XXX",
    ".XX X.. .X. ...",
});

// The kind that each draw below BlockCount stands for, in the order of the
// kinds' ordinals.
constexpr TArray<TBlockId, BlockCount> KindOfDraw{
    {TBlockI, TBlockJ, TBlockL, TBlockO, TBlockS, TBlockT, TBlockZ}, BlockCount};

// Block colours are the console colours 1 (blue) to 5 (magenta); 0 is the
// field's background and never a block's.
constexpr uint32_t BlockColourCount = 5;

}  // namespace

void FillBlockO(TBlock& Block) { Block.Cells = CellsO; }
void FillBlockI(TBlock& Block) { Block.Cells = CellsI; }
void FillBlockT(TBlock& Block) { Block.Cells = CellsT; }
void FillBlockS(TBlock& Block) { Block.Cells = CellsS; }
void FillBlockZ(TBlock& Block) { Block.Cells = CellsZ; }
void FillBlockJ(TBlock& Block) { Block.Cells = CellsJ; }
void FillBlockL(TBlock& Block) { Block.Cells = CellsL; }

TOccupiedCells OccupiedCells(const TBlock& Block) {
  const TBlockMatrix& Matrix = Block.Cells[Block.Orientation];
  TOccupiedCells Cells;
  const int Columns = CheckedStore<int>(Matrix.Length());
  for (int X = 0; X < Columns; ++X) {
    const TBlockColumn& Column = Matrix[X];
    const int Rows = CheckedStore<int>(Column.Length());
    for (int Y = 0; Y < Rows; ++Y)
      if (Column[Y]) Cells.Add({X, Y});
  }
  return Cells;
}

void CalculateBoundary(TBlock& Block) {
  const TBlockMatrix& Matrix = Block.Cells[Block.Orientation];
  // The minima start at the largest index and the maxima at 0, so any set
  // cell moves them onto the pattern's exact extent.
  TUInt8 Top = Matrix[0].Length() - 1;
  TUInt8 Left = Matrix.Length() - 1;
  TUInt8 Bottom = 0;
  TUInt8 Right = 0;
  for (const TMatrixCell& Cell : OccupiedCells(Block)) {
    if (Cell.X < Left) Left = Cell.X;
    if (Cell.Y < Top) Top = Cell.Y;
    if (Cell.X > Right) Right = Cell.X;
    if (Cell.Y > Bottom) Bottom = Cell.Y;
  }
  Block.Boundary.Upper = Top;
  Block.Boundary.Left = Left;
  Block.Boundary.Lower = Bottom;
  Block.Boundary.Right = Right;
}

void RotateBlock(bool Clockwise, TBlock& Block) {
  // The stepped value is stored before the wrap test, so a step down from 0
  // holds -1 for a moment; each store is range-checked.
  if (Clockwise) {
    Block.Orientation = Block.Orientation + 1;
    if (Block.Orientation > 3) Block.Orientation = 0;
  } else {
    Block.Orientation = Block.Orientation - 1;
    if (Block.Orientation < 0) Block.Orientation = 3;
  }
  CalculateBoundary(Block);
}

TBlockId CreateRandomBlockId() { return KindOfDraw[RandomBelow(BlockCount)]; }

TBlock CreateBlock(TBlockId Id) {
  TBlock Block;
  Block.Id = Id;
  Block.X = 3;
  Block.Y = 0;
  Block.Orientation = DefaultBlockOrientation;
  switch (Id) {
    case TBlockI: FillBlockI(Block); break;
    case TBlockJ: FillBlockJ(Block); break;
    case TBlockL: FillBlockL(Block); break;
    case TBlockO: FillBlockO(Block); break;
    case TBlockS: FillBlockS(Block); break;
    case TBlockT: FillBlockT(Block); break;
    case TBlockZ: FillBlockZ(Block); break;
    default: throw Exception("Block not yet implemented");
  }
  CalculateBoundary(Block);
  Block.Colour = 1 + RandomBelow(BlockColourCount);
  return Block;
}
