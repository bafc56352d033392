#include "console/Output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Errors.h"
#include "console/Csi.h"
#include "console/OutputInternal.h"
#include "console/SignalGuard.h"

namespace {

constexpr int OutputBufferSize = 4096;

struct TOutput {
  int Fd = 1;
  char Bytes[OutputBufferSize];
  int Length = 0;
  int Background = 0;
  int SentBackground = -1;  // -1: no colour sent yet
  uint64_t WriteAttempts = 0;
};

TOutput Out;

// Sends every byte, in order, however the terminal takes them: a partial
// write goes on from where it stopped, a write cut short by a signal is
// made again, and a terminal left non-blocking by an earlier program, whose
// reader takes nothing for a while (a busy emulator, output held with
// Ctrl+S), is waited for as a blocking write would wait.
void WriteAll(const char* Bytes, int Length) {
  while (Length > 0) {
    ++Out.WriteAttempts;
    const ssize_t Written = write(Out.Fd, Bytes, static_cast<size_t>(Length));
    if (Written > 0) {
      Bytes += Written;
      Length -= static_cast<int>(Written);
      continue;
    }
    if (Written < 0 && errno == EINTR) continue;
    if (Written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd Wait{Out.Fd, POLLOUT, 0};
      if (poll(&Wait, 1, -1) >= 0 || errno == EINTR) continue;
      // A wait that cannot be made (no memory for it): the write has failed.
    }
    // The output is closed, full or gone (EBADF, ENOSPC, EIO, and EPIPE
    // when the program's caller ignores SIGPIPE and so asks for the error
    // instead of the signal): nothing the program shows can be seen any
    // more, so it fails like any other failure, and the terminal settings
    // are put back on the way out.
    throw EInOutError(TInOutFailure::WriteFailed);
  }
}

// The console numbers its colours with blue as 1 and red as 4; the
// terminal's ANSI order has red as 1 and blue as 4.
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void OutputStart(int Fd) {
  Out = TOutput{};
  Out.Fd = Fd;
}

void PutBytes(const char* Bytes, int Length) {
  if (Out.Length + Length > OutputBufferSize) FlushOutput();
  if (Length > OutputBufferSize) {
    WriteAll(Bytes, Length);  // more than the buffer holds: straight through, after what it held
    return;
  }
  std::memcpy(Out.Bytes + Out.Length, Bytes, static_cast<size_t>(Length));
  Out.Length += Length;
}

void PutByte(char Byte) {
  if (Out.Length == OutputBufferSize) FlushOutput();
  Out.Bytes[Out.Length++] = Byte;
}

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

uint64_t WriteAttempts() { return Out.WriteAttempts; }

int CurrentBackground() { return Out.Background; }

void ForgetColour() { Out.SentBackground = -1; }

void SendBackground(int Colour) {
  if (Out.SentBackground == Colour) return;
  if (Out.SentBackground < 0) {
    // The first colour also fixes the foreground at light grey, which all
    // text uses, whatever the terminal's own default is.
    PutCsi(37, 40 + AnsiColour[Colour], 'm');
  } else {
    PutCsi(40 + AnsiColour[Colour], -1, 'm');
  }
  Out.SentBackground = Colour;
}

void TextBackground(int Colour) { Out.Background = Colour & 7; }

void CursorOff() {
  PutBytes(HideCursorSequence, static_cast<int>(sizeof HideCursorSequence));
  FlushOutput();
  NoteCursorHidden();
}
