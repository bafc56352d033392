// The program's access to the terminal: a text window with a cursor and a
// background colour, and a keyboard that delivers decoded keys. This is the
// one place that knows escape sequences and terminal settings.
//
// Window takes screen cells; the cursor calls (GotoXY, WhereX, WhereY) take
// cells of the window. Both count from 1. Every call that writes sends its
// bytes to the terminal at once, in one write; when the output cannot be
// written any more (closed, full, gone), it raises EInOutError.
//
// Several files of src/console/ define what this header declares; each
// group below names its file.
#pragma once

#include <cstdint>
#include <string_view>

/// Codes of the cursor and function keys; each arrives as 0 then its code.
enum TKeyCode : uint8_t {
  KeyCtrlSpace = 3,  // a raw NUL byte, as Ctrl+Space or Ctrl+@ send it
  KeyShiftTab = 15,
  KeyF1 = 59,
  KeyF2 = 60,
  KeyF3 = 61,
  KeyF4 = 62,
  KeyF5 = 63,
  KeyF6 = 64,
  KeyF7 = 65,
  KeyF8 = 66,
  KeyF9 = 67,
  KeyF10 = 68,
  KeyHome = 71,
  KeyUp = 72,
  KeyPageUp = 73,
  KeyLeft = 75,
  KeyRight = 77,
  KeyEnd = 79,
  KeyDown = 80,
  KeyPageDown = 81,
  KeyInsert = 82,
  KeyDelete = 83,
  KeyF11 = 133,
  KeyF12 = 134,
};

// ---- Console.cpp: start and end ---------------------------------------

/// Takes over the terminal on `InputFd` and `OutputFd` (TerminalModeStart
/// in TerminalMode.h): when the input is a terminal its settings are saved
/// and the keyboard made raw (no echo, no line editing, no signal keys);
/// when either is one, the signals are guarded. Learns the screen size once
/// (80 x 25 when the terminal reports none). The window becomes the whole
/// screen; no key waits and line input holds no line.
void ConsoleInit(int InputFd, int OutputFd);

/// Ends the console: leaves the terminal's cursor at column 1 of a fresh
/// row below what was drawn, then restores the terminal settings
/// (ConsoleRestore), also when that last write fails. Leaves the cursor
/// hidden, the colours and the screen as they are. Safe to call twice.
void ConsoleDone();

/// Restores the terminal settings found by ConsoleInit, and nothing else:
/// for a way out on which something other than the console wrote last.
/// Safe to call twice.
void ConsoleRestore();

// ---- Screen.cpp: the screen, the window, the cursor and writing ---------

int ScreenWidth();
int ScreenHeight();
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
/// the terminal modes that another program may have left (scroll region,
/// origin mode, attributes, insert mode, character set, keypad mode);
/// after a disturbance it clears the whole screen.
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

// ---- Output.cpp: colour and cursor visibility -----------------------------

/// The background colour, 0 to 7 (black, blue, green, cyan, red, magenta,
/// brown, light grey), for what is written next.
void TextBackground(int Colour);

/// Hides the terminal's cursor.
void CursorOff();

// ---- Keyboard.cpp: keys ----------------------------------------------------

/// Whether a key waits, without waiting for one. Raises EInOutError when
/// the input cannot be read.
bool KeyPressed();
/// Waits for and returns one key. A cursor or function key comes as two
/// characters: 0, then its code (TKeyCode). At the end of input, 26.
char ReadKey();
/// Waits until a key waits (true) or the input has ended with no key left
/// (false).
bool WaitForKey();

/// Keys that wait decoded at most; more input stays unread until there is room.
constexpr int KeyQueueSize = 19;
/// How long a lone Escape waits for a further byte before it is given as
/// the key 27.
constexpr int EscapeWaitMs = 40;
/// How long after its Escape the rest of a key's sequence may still come
/// and join it, however the terminal or a slow link splits the bytes;
/// short enough that typing after a pause reads as typed. Later bytes read
/// as typed, the Escape as a key of its own.
constexpr int EscapeSequenceMs = 1000;

// ---- TerminalMode.cpp ------------------------------------------------------

/// Whether the console's input is a terminal.
bool InputIsTerminal();
