// The program's calls of the console's output (Output.cpp): the colour of
// what is written next and the cursor's visibility. Console.h is the map of
// all the console offers the program.
#pragma once

/// The background colour, 0 to 7 (black, blue, green, cyan, red, magenta,
/// brown, light grey), for what is written next.
void TextBackground(int Colour);

/// Hides the terminal's cursor.
void CursorOff();
