// A game whose start fails as a programming error would: a value stored
// into a field too narrow for it. Linked in place of the real game into a
// test build of the program.
#include "Game.h"

TGameState EnterGame() {
  TGameState Game;
  Game.Block.X = 200;  // raises ERangeError
  return Game;
}

TGamestateId DoGame(int64_t /*MsTimePassed*/, TGameState& /*InGame*/) { return StateMenu; }
