// Blocks for the tests: every kind, the shapes of the kinds drawn by hand,
// the cells a block occupies, its extent as one comparable value, a check
// that two blocks agree in every field, and a block put where a test wants
// it.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <utility>

#include "Types.h"

/// The seven kinds, for tests that go through all of them. The order means
/// nothing: which kind a draw gives, a test learns from CreateRandomBlockId.
inline constexpr TBlockId EveryKind[BlockCount] = {TBlockO, TBlockI, TBlockT, TBlockS,
                                                   TBlockZ, TBlockJ, TBlockL};

/// The kind that a draw r below BlockCount stands for: the kinds in the
/// order of their letters.
inline constexpr TBlockId KindOfDraw[BlockCount] = {TBlockI, TBlockJ, TBlockL, TBlockO,
                                                    TBlockS, TBlockT, TBlockZ};

/// "kind T": a kind as a failure message names it.
std::string KindName(TBlockId Id);

/// A set of cells as (x, y) pairs.
using TCellSet = std::set<std::pair<int, int>>;

/// The set cells of `Kind` turned to `Orientation` (0 Up to 3 Left), in
/// its matrix's own coordinates, read from shapes drawn by hand as text:
/// an expectation that owes nothing to the game's code.
TCellSet ShapeCellsOf(TBlockId Kind, int Orientation);
/// The columns (and rows) of the matrix of `Kind`, from the same drawings.
int ShapeSizeOf(TBlockId Kind);
/// The cells of that shape with its matrix's corner on field cell (X, Y).
TCellSet ShapeFieldCells(TBlockId Kind, int Orientation, int X, int Y);

/// The set cells of the block's active matrix, Cells[Orientation], read
/// cell by cell, in the matrix's own coordinates.
TCellSet MatrixCellsOf(const TBlock& Block);
/// The game-field cells that the block's set cells lie on, inside the
/// field or outside it.
TCellSet FieldCellsOf(const TBlock& Block);

/// A TBoundary as plain numbers, so that extents compare and print.
struct TExtent {
  int Upper, Left, Lower, Right;
  bool operator==(const TExtent&) const = default;
};
std::ostream& operator<<(std::ostream& Out, const TExtent& Extent);
TExtent ExtentOf(const TBoundary& Boundary);

/// Whether the two hold the same matrices, cell by cell.
bool SameCells(const TBlockCells& A, const TBlockCells& B);

/// Expects `Got` to agree with `Want` in every field, the cells included.
void ExpectSameBlock(const TBlock& Want, const TBlock& Got);

/// A block of `Kind` made by CreateBlock and turned from Up to `Orientation`
/// by clockwise steps, the corner of its matrix on field cell (X, Y), in
/// `Colour`. Takes the one random draw that CreateBlock takes.
TBlock PlacedBlock(TBlockId Kind, int Orientation, int X, int Y, int Colour = 5);
