// The console's keyboard: the bytes read from the input, the queue of keys
// decoded from them, and the wait after an Escape. Internal to the console;
// the public calls are in Console.h, the line input in LineInput.h.
#pragma once

#include <cstdint>

/// Starts the keyboard anew on `Fd`: no bytes, no keys.
void KeyboardStart(int Fd);

/// How a wait of the keyboard ended.
enum class TKeyWait : uint8_t {
  Ready,  // a key (or, from PeekInputByte, a byte) waits
  Ended,  // the input has ended with nothing left
  Woken,  // the signal guard woke the wait: a continue or a size change
};

/// Waits until a key waits, the input has ended with no key left, or the
/// signal guard wakes the wait. Raises EInOutError when the input cannot be
/// read.
TKeyWait WaitForKeyOrWake();

/// For input that is not a terminal: the next byte as it came, after any
/// keys decoded already (a cursor or function key among them has no byte
/// and is skipped), left in the input. Waits for one, unless the input has
/// ended or the signal guard wakes the wait. Raises EInOutError when the
/// input cannot be read.
TKeyWait PeekInputByte(uint8_t& Byte);
/// Takes the byte that PeekInputByte has just given from the input.
void TakeInputByte();
