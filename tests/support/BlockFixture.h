// Blocks for the tests: every kind, the cells a block occupies, its extent
// as one comparable value, a check that two blocks agree in every field,
// and a block put where a test wants it.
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

/// "kind T": a kind as a failure message names it.
std::string KindName(TBlockId Id);

/// A set of cells as (x, y) pairs.
using TCellSet = std::set<std::pair<int, int>>;

/// The occupied cells of the block's active matrix (OccupiedCells), in the
/// matrix's own coordinates.
TCellSet MatrixCellsOf(const TBlock& Block);
/// The game-field cells that the block's occupied cells lie on, inside the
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
