// Control sequences ("ESC [" parameters final) as the console sends them,
// and the whole numbers in them and in the text it writes.
#pragma once

#include <cstdint>

/// Room for the longest number FormatDecimal writes (2^64 - 1).
constexpr int MaxDecimalLength = 20;
/// Room for the longest sequence FormatCsi makes.
constexpr int MaxCsiLength = 2 + 10 + 1 + 10 + 1;

/// The sequences that hide and show the cursor.
constexpr char HideCursorSequence[] = {'\x1b', '[', '?', '2', '5', 'l'};
constexpr char ShowCursorSequence[] = {'\x1b', '[', '?', '2', '5', 'h'};

/// Writes `Value` in decimal to `Out`, which must have room for
/// MaxDecimalLength bytes; returns how many bytes.
inline int FormatDecimal(char* Out, uint64_t Value) {
  char Digits[MaxDecimalLength];
  int Count = 0;
  do {
    Digits[Count++] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  } while (Value > 0);
  for (int I = 0; I < Count; ++I) Out[I] = Digits[Count - 1 - I];
  return Count;
}

/// Writes "ESC [", then A when A >= 0, then ";" and B when B >= 0, then
/// `Final`, all numbers in decimal, to `Out`; returns how many bytes.
/// `Out` must have room for MaxCsiLength bytes.
inline int FormatCsi(char* Out, int A, int B, char Final) {
  int Length = 0;
  Out[Length++] = '\x1b';
  Out[Length++] = '[';
  if (A >= 0) Length += FormatDecimal(Out + Length, static_cast<uint64_t>(A));
  if (B >= 0) {
    Out[Length++] = ';';
    Length += FormatDecimal(Out + Length, static_cast<uint64_t>(B));
  }
  Out[Length++] = Final;
  return Length;
}
