// The game that the checks and the benchmarks of the hot paths draw and
// step: settled cells of several colours over the lower half of the field,
// the longest status numbers and the falling block clear above the cells,
// so that a frame changes colour often and writes every kind of output.
#pragma once

#include <cstdint>

#include "Game.h"
#include "Types.h"
#include "console/Random.h"

/// Returns that game; seeds the random numbers with 1 before it is made, so
/// that its block and next kind are the same every time.
inline TGameState BusyGame() {
  RandomSeed(1);
  TGameState Game = EnterGame();
  for (int X = 0; X < GameFieldWidth; ++X)
    for (int Y = GameFieldHeight / 2; Y < GameFieldHeight; ++Y)
      if ((X + Y) % 3 != 0) Game.GameField[X][Y] = {true, static_cast<uint8_t>(1 + (X + Y) % 5)};
  Game.RowsFilled = 65535;
  Game.Block.Y = 4;
  return Game;
}
