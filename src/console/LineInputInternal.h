// What only the console and its tests use of the line input (LineInput.cpp);
// the program's calls are in LineInput.h.
#pragma once

#include <cstddef>

/// Starts line input anew: no line held. ConsoleInit calls it.
void LineInputStart();

/// The bytes of memory that the held line keeps.
std::size_t HeldLineCapacity();
