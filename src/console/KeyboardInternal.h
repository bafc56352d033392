// The console's keyboard: the bytes read from the input, the queue of keys
// decoded from them, and the wait after an Escape. Keyboard.cpp owns them.
// Internal to the console; the program's calls are in Keyboard.h, the line
// input in LineInput.h.
#pragma once

#include <cstdint>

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

/// Starts the keyboard anew on `Fd`: no bytes, no keys; a pipe or FIFO
/// gets a non-blocking description of the keyboard's own. Raises
/// EInOutError (a read failure) when `Fd` is open only for writing.
void KeyboardStart(int Fd);
/// Closes the keyboard's own description of the input, if it has one; the
/// input is read as it was given after it. Safe to call twice.
void KeyboardEnd();

/// How a wait of the keyboard ended.
enum class TKeyWait : uint8_t {
  Ready,  // a key (or, from PeekInputByte, a byte) waits
  Ended,  // the input has ended with nothing left
  Woken,  // a disturbance (a continue or a size change) ended the wait
};

/// Waits until a key waits, the input has ended with no key left, or a
/// disturbance ends the wait. Raises EInOutError when the input cannot be
/// read.
TKeyWait WaitForKeyOrWake();

/// For input that is not a terminal: the next byte as it came, after any
/// keys decoded already (a cursor or function key among them has no byte
/// and is skipped), left in the input. Waits for one, unless the input has
/// ended or a disturbance ends the wait. Raises EInOutError when the input
/// cannot be read.
TKeyWait PeekInputByte(uint8_t& Byte);
/// Takes the byte that PeekInputByte has just given from the input.
void TakeInputByte();

/// For the tests: how many decoded keys wait in the queue (at most
/// KeyQueueSize); the code still to come of an extended key already read
/// is not counted.
int WaitingKeyCount();
