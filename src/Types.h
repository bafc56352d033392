// The types and tuning constants that the modules share: the top-level
// states, the block kinds and orientations, the records of a block, of the
// game field and of one game. No routines, no data of its own.
#pragma once

#include <cstdint>

#include "Checked.h"

/// The top-level state of the program.
enum TGamestateId : int32_t {
  StateGame = 0,  // a game is being played
  StateMenu = 1,  // the menu is shown
  StateQuit = 2,  // the program ends
};

/// The seven block kinds; each ordinal is the character code of its letter.
enum TBlockId : int32_t {
  TBlockI = 'I',
  TBlockJ = 'J',
  TBlockL = 'L',
  TBlockO = 'O',
  TBlockS = 'S',
  TBlockT = 'T',
  TBlockZ = 'Z',
};

/// The names of a block's four orientations, the first index of its cells.
enum TBlockOrientation : int32_t {
  Up = 0,
  Right = 1,
  Down = 2,
  Left = 3,
};

/// The occupied extent of a block's active matrix, in the matrix's own
/// coordinates, all bounds inclusive.
struct TBoundary {
  TUInt8 Upper;  // smallest row holding an occupied cell
  TUInt8 Left;   // smallest column holding an occupied cell
  TUInt8 Lower;  // largest such row
  TUInt8 Right;  // largest such column
};

/// Largest matrix side of any block kind (the I block's 4 x 4).
constexpr int MaxBlockSize = 4;

/// One column of a block matrix: true marks an occupied cell, index is y.
using TBlockColumn = TArray<bool, MaxBlockSize>;
/// One orientation's square matrix, indexed [x][y]; Length() is the column
/// count, and each column's Length() its row count.
using TBlockMatrix = TArray<TBlockColumn, MaxBlockSize>;
/// The four matrices of a block kind, indexed Cells[orientation][x][y].
using TBlockCells = TArray<TBlockMatrix, 4>;

/// A cell of a block's matrix: column X and row Y from its top-left corner.
struct TMatrixCell {
  int X;
  int Y;
};
/// The cells of the largest matrix, and so the most a block can occupy.
constexpr int MaxBlockCells = MaxBlockSize * MaxBlockSize;
/// The occupied cells of one matrix.
using TOccupiedCells = TArray<TMatrixCell, MaxBlockCells>;

/// One block: the falling block of a game, or a block being made.
struct TBlock {
  TInt8 X;            // field column of matrix column 0; negative at the left wall
  TInt8 Y;            // field row of matrix row 0
  TUInt8 Colour;      // console colour number, 1 to 5 for every block made
  TBlockCells Cells;  // the four matrices of the kind
  TBlockId Id = TBlockI;
  TInt8 Orientation;   // 0 to 3 between routines: Cells[Orientation] is in use
  TBoundary Boundary;  // extent of Cells[Orientation]
};

/// One cell of the game field.
struct TGameFieldCell {
  bool Blocked = false;  // a settled cell occupies it
  TUInt8 Colour;         // colour of the settled cell; 0 when empty
};

constexpr int GameFieldWidth = 10;
constexpr int GameFieldHeight = 20;

/// The game field, indexed GameField[x][y]: columns 0..9, rows 0..19.
using TGameFieldColumn = TArray<TGameFieldCell, GameFieldHeight>;
using TGameField = TArray<TGameFieldColumn, GameFieldWidth>;

/// Everything about one game.
struct TGameState {
  TGameField GameField;          // the settled cells; empty until a game starts
  int64_t TimeTillDraw = 0;      // ms until the next redraw
  TBlock Block;                  // the falling block
  int64_t TimeTillFall = 0;      // ms until the block next falls one row
  TUInt16 RowsFilled;            // full rows removed since the game began
  TBlockId NextBlock = TBlockI;  // the kind that comes after Block
};

constexpr int64_t TargetFrameTime = 200;     // ms between two redraws; also the fall-time floor
constexpr int32_t DefaultFallTime = 700;     // ms between two steps down at level 0
constexpr int32_t DefaultFallTimeStep = 50;  // ms the fall time shrinks per level
constexpr int32_t DefaultRowLevelStep = 10;  // removed rows per level
constexpr uint8_t GameFieldBackground = 0;   // colour of empty cells
constexpr char DrawCharEmptyField = ' ';
constexpr char DrawCharBlockedField = ' ';
constexpr char DrawCharFallingField = ' ';
constexpr bool RotateClockwise = false;  // the turn key's direction flag
constexpr int BlockCount = 7;
constexpr int8_t DefaultBlockOrientation = Up;
constexpr int WindowX = 30;  // screen column of the text window's left edge
constexpr int WindowY = 1;   // screen row of the text window's top edge
