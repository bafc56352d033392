// The seven block kinds: their shapes, turning, and the making of blocks.
#pragma once

#include "Types.h"

/// Turns `Block` a quarter: Orientation one step up when `Clockwise`, one
/// step down otherwise, wrapping between 3 and 0; then recomputes Boundary.
/// Changes nothing else. REQUIRES: Orientation in 0..3.
void RotateBlock(bool Clockwise, TBlock& Block);
