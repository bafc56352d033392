// The program's calls of the console's keyboard (Keyboard.cpp): keys, as
// characters and the codes of KeyCodes.h. Console.h is the map of all the
// console offers the program.
#pragma once

/// Whether a key waits, without waiting for one. Raises EInOutError when
/// the input cannot be read.
bool KeyPressed();
/// Waits for and returns one key. A cursor or function key comes as two
/// characters: 0, then its code (TKeyCode). At the end of input,
/// EndOfInputKey.
char ReadKey();
/// Waits until a key waits (true) or the input has ended with no key left
/// (false).
bool WaitForKey();
