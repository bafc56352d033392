#include "MainLoop.h"

#include "Checked.h"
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
  // The monotonic clock: a wall clock set back or forward, or a change of
  // daylight-saving time, would hand a pass a jump of up to hours.
  int64_t TimeLastFrame = MonotonicMilliseconds();
  while (Loop.CurrentGameState != StateQuit) {
    const int64_t TimeThisFrame = MonotonicMilliseconds();
    RunPass(Loop, CheckedSub(TimeThisFrame, TimeLastFrame));
    TimeLastFrame = TimeThisFrame;
  }
}
