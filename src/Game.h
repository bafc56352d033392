// The game: its rules, its step and its screen.
#pragma once

#include <cstdint>

#include "Types.h"

/// Returns a fresh game: an empty field, a random falling block at its
/// start, a random next kind, the first redraw due at once.
TGameState EnterGame();

/// One step of the game after `MsTimePassed` milliseconds: the keyboard,
/// then a redraw and a fall when their timers run out. Returns StateGame to
/// go on, StateMenu after F1 or a lost game, StateQuit after F2.
TGamestateId DoGame(int64_t MsTimePassed, TGameState& InGame);
