#include "console/Output.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/Console.h"
#include "console/Csi.h"

namespace {

constexpr int OutputBufferSize = 4096;

struct TOutput {
  int Fd = 1;
  char Bytes[OutputBufferSize];
  int Length = 0;
  int Background = 0;
  int SentBackground = -1;  // -1: no colour sent yet
};

TOutput Out;

void WriteAll(const char* Bytes, int Length) {
  int Stalls = 0;
  while (Length > 0) {
    ssize_t Written = write(Out.Fd, Bytes, static_cast<size_t>(Length));
    if (Written > 0) {
      Bytes += Written;
      Length -= static_cast<int>(Written);
      continue;
    }
    if (Written < 0 && errno == EINTR) continue;
    if (Written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Stalls++ < 10) {
      pollfd Wait{Out.Fd, POLLOUT, 0};
      poll(&Wait, 1, 100);
      continue;
    }
    return;  // the terminal is gone or refuses: writes are not reported
  }
}

// The console's colour numbers follow the PC order (1 blue, 4 red); the
// terminal's follow ANSI order (1 red, 4 blue).
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void OutputStart(int Fd) {
  Out = TOutput{};
  Out.Fd = Fd;
  // A reader that went away must not end the program: writes to it fail
  // quietly instead. It can be refused only for a bad signal number, so
  // the result is not acted on.
  static_cast<void>(signal(SIGPIPE, SIG_IGN));
}

void PutBytes(const char* Bytes, int Length) {
  if (Out.Length + Length > OutputBufferSize) FlushOutput();
  std::memcpy(Out.Bytes + Out.Length, Bytes, static_cast<size_t>(Length));
  Out.Length += Length;
}

void PutByte(char Byte) { PutBytes(&Byte, 1); }

void PutCsi(int A, int B, char Final) {
  char Text[MaxCsiLength];
  PutBytes(Text, FormatCsi(Text, A, B, Final));
}

void FlushOutput() {
  if (Out.Length > 0) WriteAll(Out.Bytes, Out.Length);
  Out.Length = 0;
}

int CurrentBackground() { return Out.Background; }

void SetBackground(int Colour) { Out.Background = Colour & 7; }

void SendColour() {
  if (Out.SentBackground == Out.Background) return;
  if (Out.SentBackground < 0) {
    // The first colour also fixes the foreground at light grey, which all
    // text uses, whatever the terminal's own default is.
    PutCsi(37, 40 + AnsiColour[Out.Background], 'm');
  } else {
    PutCsi(40 + AnsiColour[Out.Background], -1, 'm');
  }
  Out.SentBackground = Out.Background;
}

void TextBackground(int Colour) { SetBackground(Colour); }

void CursorOff() {
  PutBytes("\x1b[?25l", 6);
  FlushOutput();
}
