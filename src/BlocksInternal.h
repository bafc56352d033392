// The parts of the Blocks module that only the module and its tests use.
#pragma once

#include "Types.h"

/// Each sets `Block.Cells` to the four orientation matrices of its kind
/// (O 2 x 2, I 4 x 4, the others 3 x 3), every cell written. Reads and
/// changes no other field; Boundary is left for CalculateBoundary.
void FillBlockO(TBlock& Block);
void FillBlockI(TBlock& Block);
void FillBlockT(TBlock& Block);
void FillBlockS(TBlock& Block);
void FillBlockZ(TBlock& Block);
void FillBlockJ(TBlock& Block);
void FillBlockL(TBlock& Block);

/// Sets `Block.Boundary` to the extent of the set cells of
/// Cells[Orientation]; an empty pattern gives rows - 1, columns - 1, 0, 0.
/// Raises ERangeError when Orientation is outside 0..3 or the matrix is empty.
void CalculateBoundary(TBlock& Block);
