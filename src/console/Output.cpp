#include "console/Output.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Errors.h"
#include "console/Console.h"
#include "console/Csi.h"
#include "console/TerminalMode.h"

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

// Whether CursorOff has hidden the cursor; read by a signal handler.
volatile sig_atomic_t CursorHidden = 0;

constexpr char HideCursor[] = {'\x1b', '[', '?', '2', '5', 'l'};
constexpr char ShowCursor[] = {'\x1b', '[', '?', '2', '5', 'h'};

// For the signal handlers: the sequence, straight to the output past the
// buffer, once CursorOff has hidden the cursor. One try: a terminal that
// takes no bytes now keeps the cursor as it is, which harms nothing else.
void WriteCursorSequenceIfHidden(const char (&Sequence)[6]) {
  if (CursorHidden == 0) return;
  const ssize_t Written = write(Out.Fd, Sequence, sizeof Sequence);
  static_cast<void>(Written);
}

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
    // The reader has gone, and SIGPIPE was ignored when the program
    // started: nothing written can be seen any more, and the program ends
    // as the signal would have ended it.
    if (Written < 0 && errno == EPIPE) EndBySignal(SIGPIPE);
    if (Written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (Stalls++ < 10) {
        pollfd Wait{Out.Fd, POLLOUT, 0};
        poll(&Wait, 1, 100);
        continue;
      }
      return;  // a terminal that takes nothing for a second: these bytes are dropped
    }
    // The output is closed, full or gone (EBADF, ENOSPC, EIO, ...): nothing
    // the program shows can be seen any more, so it fails like any other
    // failure, and the terminal settings are put back on the way out.
    throw EInOutError("Disk write error");
  }
}

// The console numbers its colours with blue as 1 and red as 4; the
// terminal's ANSI order has red as 1 and blue as 4.
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void OutputStart(int Fd) {
  Out = TOutput{};
  Out.Fd = Fd;
  CursorHidden = 0;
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
  // The buffer is empty before the write, so that a write that fails
  // leaves nothing behind to send again.
  const int Length = Out.Length;
  Out.Length = 0;
  if (Length > 0) WriteAll(Out.Bytes, Length);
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
  PutBytes(HideCursor, static_cast<int>(sizeof HideCursor));
  FlushOutput();
  CursorHidden = 1;
}

void HideCursorAgain() { WriteCursorSequenceIfHidden(HideCursor); }

void ShowCursorWhileStopped() { WriteCursorSequenceIfHidden(ShowCursor); }
