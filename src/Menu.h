// The program's text menu.
#pragma once

#include <cstdint>

#include "Types.h"

/// Shows the menu and waits for the player's line; returns StateGame for
/// choice 1, StateQuit for choice 3 or when the input has ended, and
/// StateMenu for everything else. Raises EInOutError when the input cannot
/// be read or the menu cannot be written. `MsTimePassed` is not used.
TGamestateId DoMenu(int64_t MsTimePassed);
