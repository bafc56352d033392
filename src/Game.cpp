#include "Game.h"

TGameState EnterGame() { return TGameState{}; }

TGamestateId DoGame(int64_t MsTimePassed, TGameState& InGame) {
  (void)MsTimePassed;
  (void)InGame;
  return StateMenu;
}
