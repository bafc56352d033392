#include "Game.h"

#include <algorithm>

#include "Blocks.h"
#include "Checked.h"
#include "GameInternal.h"
#include "console/Console.h"

namespace {

constexpr int LastColumn = GameFieldWidth - 1;
constexpr int LastRow = GameFieldHeight - 1;
constexpr int MaxRowsFilled = 65535;

// The window column and row of the well's top left cell: the decoration's
// border takes the first column and row.
constexpr int FieldLeft = 2;
constexpr int FieldTop = 2;
// The window row on which the first status line stands (below the well and
// its bottom border), and the row below the second status line, where the
// frame leaves the cursor.
constexpr int StatusRow = FieldTop + GameFieldHeight + 1;
constexpr int RowBelowStatus = StatusRow + 2;

bool InsideField(int FieldX, int FieldY) {
  return FieldX >= 0 && FieldY >= 0 && FieldX <= LastColumn && FieldY <= LastRow;
}

void EmptyCell(TGameFieldCell& Cell) {
  Cell.Blocked = false;
  Cell.Colour = GameFieldBackground;
}

}  // namespace

// ---- Rules ----------------------------------------------------------------

bool GameFieldHitTest(const TGameField& GameField, const TBlock& Block) {
  bool Result = false;
  for (const TMatrixCell& Cell : OccupiedCells(Block)) {
    const int FieldX = Block.X + Cell.X;
    const int FieldY = Block.Y + Cell.Y;
    if (InsideField(FieldX, FieldY) && GameField[FieldX][FieldY].Blocked) Result = true;
  }
  return Result;
}

void MoveGameFieldRowDown(TGameField& GameField, uint8_t Row) {
  for (int Y = Row; Y >= 0; --Y)
    for (int X = 0; X <= LastColumn; ++X) GameField[X][Y + 1] = GameField[X][Y];
  for (int X = 0; X <= LastColumn; ++X) EmptyCell(GameField[X][0]);
}

uint8_t CompressGameField(TGameField& GameField) {
  TUInt8 RowsDeleted = 0;
  for (int Y = 0; Y <= LastRow; ++Y) {
    bool RowFull = true;
    for (int X = 0; X <= LastColumn && RowFull; ++X) RowFull = GameField[X][Y].Blocked;
    if (!RowFull) continue;
    if (Y >= 1) {
      MoveGameFieldRowDown(GameField, static_cast<uint8_t>(Y - 1));
    } else {
      for (int X = 0; X <= LastColumn; ++X) EmptyCell(GameField[X][0]);
    }
    RowsDeleted = RowsDeleted + 1;
  }
  return RowsDeleted;
}

bool MigrateBlockToGameField(TGameState& InGame) {
  const TBlock& Block = InGame.Block;
  for (const TMatrixCell& Cell : OccupiedCells(Block)) {
    const int FieldX = Block.X + Cell.X;
    const int FieldY = Block.Y + Cell.Y;
    if (!InsideField(FieldX, FieldY)) continue;
    TGameFieldCell& Target = InGame.GameField[FieldX][FieldY];
    Target.Blocked = true;
    Target.Colour = Block.Colour;
  }
  // The count stops at its largest value rather than failing: a game that
  // long goes on at the fastest speed.
  InGame.RowsFilled = std::min(MaxRowsFilled, InGame.RowsFilled + CompressGameField(InGame.GameField));
  TBlock Next = CreateBlock(InGame.NextBlock);
  InGame.Block = Next;
  InGame.NextBlock = CreateRandomBlockId();
  return GameFieldHitTest(InGame.GameField, InGame.Block);
}

TGamestateId DoInput(TGameState& InGame) {
  TInt8 Shift = 0;
  bool Rotate = false;
  TGamestateId Result = StateGame;
  TBlock& Block = InGame.Block;
  if (KeyPressed()) {
    char Key = ReadKey();
    if (Key == 0) {
      switch (static_cast<uint8_t>(ReadKey())) {
        case KeyLeft:
          if (Block.X + Block.Boundary.Left > 0) Shift = -1;
          break;
        case KeyRight:
          if (Block.X + Block.Boundary.Right < LastColumn) Shift = 1;
          break;
        case KeyUp: Rotate = true; break;
        case KeyF1: Result = StateMenu; break;
        case KeyF2: Result = StateQuit; break;
        default: break;
      }
    }
  }
  if (Shift != 0) {
    Block.X = Block.X + Shift;
    if (GameFieldHitTest(InGame.GameField, Block)) Block.X = Block.X - Shift;
  }
  if (Rotate) {
    RotateBlock(RotateClockwise, Block);
    // A turn must also keep every occupied cell above the floor: a cell
    // below the last row would be lost when the block is locked.
    if (GameFieldHitTest(InGame.GameField, Block) || Block.X + Block.Boundary.Left < 0 ||
        Block.X + Block.Boundary.Right > LastColumn || Block.Y + Block.Boundary.Lower > LastRow)
      RotateBlock(!RotateClockwise, Block);
  }
  return Result;
}

// ---- Start, step and speed ------------------------------------------------

int64_t CalculateFallTime(const TGameState& InGame) {
  int32_t Level = InGame.RowsFilled / DefaultRowLevelStep;
  int32_t FallTime = CheckedSub(DefaultFallTime, CheckedMul(Level, DefaultFallTimeStep));
  if (FallTime < TargetFrameTime) FallTime = static_cast<int32_t>(TargetFrameTime);
  return FallTime;
}

TGameField NewGameField() {
  TGameField Field;
  Field.SetLength(GameFieldWidth);
  for (int X = 0; X < GameFieldWidth; ++X) Field[X].SetLength(GameFieldHeight);
  return Field;
}

TGameState EnterGame() {
  TGameState Game;
  Game.TimeTillDraw = -1;
  Game.RowsFilled = 0;
  Game.TimeTillFall = CalculateFallTime(Game);
  Game.Block = CreateBlock(CreateRandomBlockId());
  Game.NextBlock = CreateRandomBlockId();
  Game.GameField = NewGameField();
  return Game;
}

TGamestateId DoGame(int64_t MsTimePassed, TGameState& InGame) {
  bool InitialCollision = false;
  InGame.TimeTillDraw = CheckedSub(InGame.TimeTillDraw, MsTimePassed);
  InGame.TimeTillFall = CheckedSub(InGame.TimeTillFall, MsTimePassed);
  TGamestateId Result = DoInput(InGame);
  if (InGame.TimeTillDraw < 0) {
    InGame.TimeTillDraw = TargetFrameTime;
    Draw(MsTimePassed, InGame);
  }
  if (InGame.TimeTillFall < 0) {
    TBlock& Block = InGame.Block;
    if (Block.Y + Block.Boundary.Lower < LastRow) {
      Block.Y = Block.Y + 1;
      if (GameFieldHitTest(InGame.GameField, Block)) {
        Block.Y = Block.Y - 1;
        InitialCollision = MigrateBlockToGameField(InGame);
      }
    } else {
      InitialCollision = MigrateBlockToGameField(InGame);
    }
    InGame.TimeTillFall = CalculateFallTime(InGame);
  }
  if (InitialCollision) Result = StateMenu;
  return Result;
}

// ---- The game screen ------------------------------------------------------

void DrawHorizontalDecorationLine(char Corner, char Middle) {
  WriteChar(Corner);
  for (int I = 0; I < GameFieldWidth; ++I) WriteChar(Middle);
  WriteChar(Corner);
  WriteLn();
}

void DrawDecoration() {
  DrawHorizontalDecorationLine('+', '-');
  for (int I = 0; I < GameFieldHeight; ++I) DrawHorizontalDecorationLine('|', ' ');
  DrawHorizontalDecorationLine('+', '-');
}

void DrawGameField(const TGameField& GameField) {
  for (int X = 0; X <= LastColumn; ++X) {
    for (int Y = 0; Y <= LastRow; ++Y) {
      const TGameFieldCell& Cell = GameField[X][Y];
      GotoXY(FieldLeft + X, FieldTop + Y);
      if (Cell.Blocked) {
        TextBackground(Cell.Colour);
        WriteChar(DrawCharBlockedField);
      } else {
        TextBackground(GameFieldBackground);
        WriteChar(DrawCharEmptyField);
      }
    }
  }
}

void DrawBlock(const TBlock& Block) {
  TextBackground(Block.Colour);
  for (const TMatrixCell& Cell : OccupiedCells(Block)) {
    GotoXY(FieldLeft + Block.X + Cell.X, FieldTop + Block.Y + Cell.Y);
    WriteChar(DrawCharFallingField);
  }
  TextBackground(GameFieldBackground);
}

void Draw(int64_t MsTimePassed, const TGameState& InGame) {
  (void)MsTimePassed;
  ClrScr();
  DrawDecoration();
  DrawGameField(InGame.GameField);
  DrawBlock(InGame.Block);
  GotoXY(1, StatusRow);
  WriteText("Rows:");
  WriteNumber(InGame.RowsFilled);
  WriteText(" Lvl: ");
  WriteNumber(InGame.RowsFilled / DefaultRowLevelStep);
  WriteLn();
  WriteText("Next Block:");
  WriteChar(static_cast<char>(InGame.NextBlock));
  // Where a line break would leave the cursor, without the scroll that a
  // line break on the bottom row of a 24-row window would cause; on such a
  // window the placement is ignored.
  GotoXY(1, RowBelowStatus);
}
