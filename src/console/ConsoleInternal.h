// What only the console's own tests and fuzz targets look at.
#pragma once

#include <cstddef>

// ---- Keyboard.cpp

/// How many decoded keys wait in the console's queue (at most KeyQueueSize);
/// the code still to come of an extended key already read is not counted.
int WaitingKeyCount();

// ---- LineInput.cpp

/// The bytes of memory that the held line keeps.
std::size_t HeldLineCapacity();
