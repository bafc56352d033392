// The codes of the cursor and function keys, as ReadKey gives them and the
// key decoder makes them.
#pragma once

#include <cstdint>

/// The Escape key's character, and the first byte of every key sequence.
constexpr uint8_t EscapeByte = 27;
/// What ReadKey gives at the end of input: Ctrl+Z.
constexpr char EndOfInputKey = 26;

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
