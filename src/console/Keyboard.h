// The console's keyboard: the bytes read from the input, the queue of keys
// decoded from them, the wait after a lone Escape, and the line that line
// input holds. Internal to the console; the public calls are in Console.h
// and LineInput.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Starts the keyboard anew on `Fd`: no bytes, no keys, no line held.
void KeyboardStart(int Fd);

/// A line typed on a terminal and not yet read to its end. It is held
/// whole, since Backspace may erase back to any of its bytes.
struct THeldLine {
  std::string Text;          // the line, its end marked by '\n' when it had one
  std::size_t Position = 0;  // next character to read
};

/// The line held; empty after KeyboardStart.
THeldLine& HeldLine();

/// For input that is not a terminal: the next byte as ReadInputByte would
/// give it, left in the input. Waits for one; false when the input has ended.
bool PeekInputByte(uint8_t& Byte);
/// Takes the byte that PeekInputByte has just given from the input.
void TakeInputByte();
