// The main loop between the menu and the game. Internal to the program:
// the entry point runs it, and the tests drive it pass by pass.
#pragma once

#include <cstdint>

#include "Types.h"

/// What the main loop keeps from one pass to the next: the one game of the
/// program, empty until play first begins, and the top-level states.
struct TMainLoop {
  TGameState GameState;
  TGamestateId CurrentGameState = StateMenu;
  TGamestateId NextGameState = StateMenu;
};

/// Reacts to a change of the top-level state: entering StateGame builds a
/// fresh game in place of the old one. Returns `Next`.
TGamestateId ChangeGameState(TGamestateId Current, TGamestateId Next, TGameState& InGame);

/// One pass of the main loop, `TimeFrame` ms after the start of the
/// previous one: the menu or one game step, by the current state; on a
/// change of state ChangeGameState, then the switch.
void RunPass(TMainLoop& Loop, int64_t TimeFrame);

/// The main loop: passes with the milliseconds between their starts on the
/// clock, from the menu until the state is StateQuit.
void Run();
