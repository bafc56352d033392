// The program's calls of the console's screen (Screen.cpp): the text
// window, the cursor and writing. Console.h is the map of all the console
// offers the program.
#pragma once

#include <cstdint>
#include <string_view>

/// The text window's size in cells.
int WindowWidth();
int WindowHeight();

/// Makes the text window columns X1..X2, rows Y1..Y2 of the screen and puts
/// the cursor at its top-left cell. Refused, with no effect, unless it fits
/// the screen.
void Window(int X1, int Y1, int X2, int Y2);

/// Puts the cursor at column X, row Y of the window, counted from 1.
/// Ignored when that lies outside the window.
void GotoXY(int X, int Y);
/// The cursor's column and row in the window, counted from 1.
int WhereX();
int WhereY();

/// Every cell of the window becomes a space in the current background
/// colour; the cursor goes to column 1, row 1. The first call, and the
/// first after a disturbance (a continue, a size change), also puts back
/// every terminal mode that another program may have left and the console
/// relies on (the list is ResetModesIfNeeded's, in Screen.cpp); after a
/// disturbance it clears the whole screen.
void ClrScr();

/// Writes at the cursor, which moves right; past the window's right column
/// writing goes on at the left column of the next row.
void WriteChar(char Character);
void WriteText(std::string_view Text);
/// Writes a whole number in plain decimal.
void WriteNumber(int64_t Number);
/// Moves the cursor to the window's left column one row down; on the
/// window's bottom row the window scrolls up one row instead, and the new
/// row is blank in the current background colour.
void WriteLn();
