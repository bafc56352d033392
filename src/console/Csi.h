// Control sequences ("ESC [" parameters final) as the console sends them.
#pragma once

/// Room for the longest sequence FormatCsi makes.
constexpr int MaxCsiLength = 2 + 10 + 1 + 10 + 1;

/// Writes "ESC [", then A when A >= 0, then ";" and B when B >= 0, then
/// `Final`, all numbers in decimal, to `Out`; returns how many bytes.
/// `Out` must have room for MaxCsiLength bytes.
inline int FormatCsi(char* Out, int A, int B, char Final) {
  int Length = 0;
  Out[Length++] = '\x1b';
  Out[Length++] = '[';
  auto Number = [&](int Value) {
    char Digits[12];
    int Count = 0;
    do {
      Digits[Count++] = static_cast<char>('0' + Value % 10);
      Value /= 10;
    } while (Value > 0);
    while (Count > 0) Out[Length++] = Digits[--Count];
  };
  if (A >= 0) Number(A);
  if (B >= 0) {
    Out[Length++] = ';';
    Number(B);
  }
  Out[Length++] = Final;
  return Length;
}
