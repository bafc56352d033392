// The console's output: bytes gathered in a buffer and sent with one write
// loop, and the background colour, sent to the terminal only when it
// changes. Output.cpp owns both. Internal to the console; the program's
// calls are in Output.h.
#pragma once

#include <cstdint>

/// Starts output anew on `Fd`: an empty buffer, background 0, no colour
/// sent yet, no write counted.
void OutputStart(int Fd);

/// Adds bytes to the buffer, sending what it holds first when they would
/// not fit; a run longer than the buffer goes straight to the output after
/// what the buffer held. Any length from 0 up.
void PutBytes(const char* Bytes, int Length);
void PutByte(char Byte);
/// Adds "ESC [", A when A >= 0, ";" B when B >= 0, and `Final`.
void PutCsi(int A, int B, char Final);

/// Sends what the buffer holds, all of it and in order, with as many
/// writes as the terminal takes, waiting for a terminal that takes nothing
/// for now. Raises EInOutError when the output cannot be written any more
/// (closed, full, gone; a pipe whose reader has gone, when SIGPIPE is
/// ignored: otherwise SIGPIPE ends the program).
void FlushOutput();

/// For the tests: how many write(2) calls the write loop has made since
/// OutputStart, those that wrote nothing (EAGAIN, EINTR) among them.
uint64_t WriteAttempts();

/// The background colour that TextBackground chose, 0 to 7.
int CurrentBackground();
/// Adds the sequence that gives the terminal the background `Colour` (0
/// to 7), unless it has it already; the colour chosen for what is written
/// next stays as it is.
void SendBackground(int Colour);
/// Takes the terminal's colours as unknown (another program may have set
/// them): the next SendBackground sends the foreground and the background.
void ForgetColour();
