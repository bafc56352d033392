#include "MainLoop.h"

#include "Errors.h"
#include "Game.h"
#include "Menu.h"
#include "console/Clock.h"

TGamestateId ChangeGameState(TGamestateId Current, TGamestateId Next, TGameState& InGame) {
  (void)Current;
  if (Next == StateGame) InGame = EnterGame();
  return Next;
}

void RunPass(TMainLoop& Loop, int64_t TimeFrame) {
  if (Loop.CurrentGameState == StateMenu) {
    Loop.NextGameState = DoMenu(TimeFrame);
  } else if (Loop.CurrentGameState == StateGame) {
    Loop.NextGameState = DoGame(TimeFrame, Loop.GameState);
  }
  if (Loop.NextGameState != Loop.CurrentGameState) {
    ChangeGameState(Loop.CurrentGameState, Loop.NextGameState, Loop.GameState);
    Loop.CurrentGameState = Loop.NextGameState;
  }
}

void Run() {
  TMainLoop Loop;
  int64_t TimeLastFrame = ClockMilliseconds();
  while (Loop.CurrentGameState != StateQuit) {
    const int64_t TimeThisFrame = ClockMilliseconds();
    RunPass(Loop, CheckedSub(TimeThisFrame, TimeLastFrame));
    TimeLastFrame = TimeThisFrame;
  }
}
