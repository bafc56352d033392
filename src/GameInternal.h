// The routines of the Game module that only the module and its tests use.
#pragma once

#include <cstdint>

#include "Types.h"

/// True when an occupied cell of `Block` lies inside the field on a
/// Blocked cell. Cells outside the field never count. Reads only.
bool GameFieldHitTest(const TGameField& GameField, const TBlock& Block);

/// Moves rows Row, Row - 1, ..., 0 down by one each (the former row Row + 1
/// is lost), then empties row 0. REQUIRES: Row in 0..18.
void MoveGameFieldRowDown(TGameField& GameField, uint8_t Row);

/// Removes every full row, the rows above dropping, in one pass from the
/// top row down; returns how many it removed.
uint8_t CompressGameField(TGameField& GameField);

/// Locks the falling block into the field, removes full rows and counts
/// them (RowsFilled stops at 65535), brings in the next block and draws a
/// new next kind. Returns true when the new block overlaps at once: the
/// game is lost.
bool MigrateBlockToGameField(TGameState& InGame);

/// Lets at most one waiting key act: Left and Right move, Up turns, where
/// the block then fits. Returns StateMenu after F1, StateQuit after F2,
/// StateGame otherwise. Never waits for a key.
TGamestateId DoInput(TGameState& InGame);

/// The fall interval in ms for the rows removed so far: 700 at level 0,
/// 50 less per level, never below 200.
int64_t CalculateFallTime(const TGameState& InGame);

/// Draws the whole game screen: border, field, block and status lines.
void Draw(int64_t MsTimePassed, const TGameState& InGame);

/// The parts of a frame.
void DrawHorizontalDecorationLine(char Corner, char Middle);
void DrawDecoration();
void DrawGameField(const TGameField& GameField);
void DrawBlock(const TBlock& Block);

/// A field of GameFieldWidth columns of GameFieldHeight empty cells.
TGameField NewGameField();
