// The seven block kinds: their shapes, turning, and the making of blocks.
#pragma once

#include "Types.h"
