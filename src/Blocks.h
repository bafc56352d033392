// The seven block kinds: their shapes, turning, and the making of blocks.
#pragma once

#include "Types.h"

/// Turns `Block` a quarter: Orientation one step up when `Clockwise`, one
/// step down otherwise, wrapping between 3 and 0; then recomputes Boundary.
/// Changes nothing else. REQUIRES: Orientation in 0..3.
void RotateBlock(bool Clockwise, TBlock& Block);

/// Returns the occupied cells of Cells[Orientation], the matrix in use,
/// column by column: x from 0 up and, within a column, y from 0 down, the
/// order in which the game tests, locks and draws them. Raises ERangeError
/// when Orientation is outside 0..3.
TOccupiedCells OccupiedCells(const TBlock& Block);

/// Returns a kind chosen with equal chance from the seven; one random draw.
TBlockId CreateRandomBlockId();

/// Returns a new block of kind `Id` at column 3, row 0, orientation Up, with
/// its boundary and a random colour 1..5 (one random draw). Throws Exception
/// "Block not yet implemented", with no draw, when `Id` is none of the seven.
TBlock CreateBlock(TBlockId Id);
