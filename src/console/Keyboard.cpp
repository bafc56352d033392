#include "console/Keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Errors.h"
#include "console/KeyCodes.h"
#include "console/KeyDecoder.h"
#include "console/KeyboardClock.h"
#include "console/KeyboardInternal.h"
#include "console/TerminalMode.h"

namespace {

constexpr int InputBufferSize = 256;

struct TQueuedKey {
  bool Extended;
  uint8_t Code;
};

struct TKeyboard {
  // The input as the console was given it, which is waited on: a FIFO
  // tells its end (no writer left) on a description opened while it had a
  // writer, which a description opened later by the keyboard may not be.
  int Fd = 0;
  // Where the input is read: Fd, or, for a pipe or FIFO, a description of
  // it of the program's own that never waits (OwnFd).
  int ReadFd = 0;
  bool OwnFd = false;
  bool Socket = false;  // read with recv, which can be told not to wait
  uint8_t Input[InputBufferSize];
  int InputLength = 0;
  bool InputEnded = false;
  // When the Escape in front, which begins a sequence not yet whole, was
  // first seen (ms, monotonic); -1 when no such Escape is in front.
  int64_t EscapeSince = -1;
  bool EscapeGiven = false;     // the Escape in front was given as the key 27 already
  bool InSequenceTail = false;  // the rest of an over-long sequence is still to drop
  int64_t TailSince = 0;        // when the Escape of that sequence was seen

  TQueuedKey Keys[KeyQueueSize];
  int KeyHead = 0;
  int KeyCount = 0;
  bool SecondPending = false;  // the code of an extended key is still to read
  uint8_t SecondCode = 0;
};

TKeyboard Kbd;

void PushKey(bool Extended, uint8_t Code) {
  int Tail = (Kbd.KeyHead + Kbd.KeyCount) % KeyQueueSize;
  Kbd.Keys[Tail] = {Extended, Code};
  ++Kbd.KeyCount;
}

void PopKey() {
  Kbd.KeyHead = (Kbd.KeyHead + 1) % KeyQueueSize;
  --Kbd.KeyCount;
}

void DropInput(int Count) {
  std::memmove(Kbd.Input, Kbd.Input + Count, static_cast<size_t>(Kbd.InputLength - Count));
  Kbd.InputLength -= Count;
  Kbd.EscapeSince = -1;
  Kbd.EscapeGiven = false;
}

bool ReadWhatWaits();

// The Escape in front begins a sequence that is not yet whole. Alone, it
// waits EscapeWaitMs for a further byte and is then given as the key 27;
// its byte stays in front, so that the rest of a sequence that comes later
// still joins it. The rest joins only until EscapeSequenceMs have passed
// since the Escape: then the Escape is a key of its own (given now, if not
// yet) and goes, and what follows it reads as typed. Returns whether it
// went, or whether more bytes came to decode with it. Before a time runs
// out, what already waits in the input is read: bytes that came in time
// but were not read then (the program was busy, its output held) still
// join the Escape.
bool WaitOnEscape() {
  const int64_t Now = KeyboardMilliseconds();
  if (Kbd.EscapeSince < 0) Kbd.EscapeSince = Now;
  const int64_t Waited = Now - Kbd.EscapeSince;
  const bool Lone = !Kbd.EscapeGiven && Kbd.InputLength == 1;
  if ((Waited >= EscapeSequenceMs || (Lone && Waited >= EscapeWaitMs)) && ReadWhatWaits()) return true;
  if (Waited >= EscapeSequenceMs) {
    if (!Kbd.EscapeGiven) PushKey(false, EscapeByte);
    DropInput(1);
    return true;
  }
  if (Lone && Waited >= EscapeWaitMs) {
    PushKey(false, EscapeByte);
    Kbd.EscapeGiven = true;
  }
  return false;
}

// Drops what waits of an over-long sequence's rest, as long as it comes
// within EscapeSequenceMs of its Escape; later bytes read as typed.
void DropSequenceTail() {
  if (KeyboardMilliseconds() - Kbd.TailSince >= EscapeSequenceMs) {
    Kbd.InSequenceTail = false;
    return;
  }
  bool Ended = false;
  DropInput(static_cast<int>(SequenceTailLength(Kbd.Input, static_cast<size_t>(Kbd.InputLength), Ended)));
  Kbd.InSequenceTail = !Ended;
}

// Decodes waiting bytes into keys while the queue has room. The rest of a
// sequence begun is waited for up to EscapeSequenceMs from its Escape, so
// that a key's bytes decode alike however the terminal splits them.
void DecodeInput() {
  if (Kbd.InSequenceTail) DropSequenceTail();
  while (Kbd.InputLength > 0 && Kbd.KeyCount < KeyQueueSize) {
    TDecodedKey Key = DecodeKey(Kbd.Input, static_cast<size_t>(Kbd.InputLength), Kbd.InputEnded);
    if (Key.Status == TDecodeStatus::NeedMore) {
      if (WaitOnEscape()) continue;
      return;
    }
    const bool GivenAlready = Kbd.EscapeGiven && Key.Used == 1;  // the Escape itself, no sequence
    const int64_t Since = Kbd.EscapeSince;
    DropInput(static_cast<int>(Key.Used));
    if (Key.Status == TDecodeStatus::Key && !GivenAlready) PushKey(Key.Extended, Key.Code);
    if (Key.Unfinished) {
      Kbd.TailSince = Since >= 0 ? Since : KeyboardMilliseconds();
      DropSequenceTail();
    }
  }
}

// Reads up to `Count` bytes of the input into `Room`, which has room for
// `RoomSize`, without waiting (see ReadInput). The hardened builds
// (_FORTIFY_SOURCE) read through the C library's checking forms, which end
// the program should the count ever pass the room: a compiler picks those
// forms itself only where it sees the room, which the place in the buffer
// hides from GCC, and clang takes none from the headers of a C library
// before 2.40.
ssize_t ReadInto(uint8_t* Room, size_t Count, size_t RoomSize) {
#if defined(__USE_FORTIFY_LEVEL) && __USE_FORTIFY_LEVEL > 0
  if (Kbd.Socket) return __recv_chk(Kbd.ReadFd, Room, Count, RoomSize, MSG_DONTWAIT);
  return __read_chk(Kbd.ReadFd, Room, Count, RoomSize);
#else
  static_cast<void>(RoomSize);
  return Kbd.Socket ? recv(Kbd.ReadFd, Room, Count, MSG_DONTWAIT) : read(Kbd.ReadFd, Room, Count);
#endif
}

// Reads what the input holds, after a poll said it had something
// (`Revents`), without waiting: another reader of the same input may have
// taken the bytes since. The terminal's read returns at once (the console
// runs it with VMIN 0), a pipe's or a FIFO's own description is
// non-blocking, a socket is read with MSG_DONTWAIT, a file never waits.
// No bytes then are nothing for now, unless the input has ended: a pipe or
// a socket whose writers have gone, a terminal that has hung up. Raises
// EInOutError when the input cannot be read: a directory, or a descriptor
// open only for writing, would otherwise read as an empty input.
void ReadInput(short Revents) {
  if (Kbd.InputLength >= InputBufferSize) return;
  uint8_t* Room = Kbd.Input + Kbd.InputLength;
  const auto Size = static_cast<size_t>(InputBufferSize - Kbd.InputLength);
  const ssize_t Count = ReadInto(Room, Size, sizeof Kbd.Input - static_cast<size_t>(Kbd.InputLength));
  if (Count > 0) {
    Kbd.InputLength += static_cast<int>(Count);
  } else if (Count == 0) {
    const bool HungUp = (Revents & (POLLHUP | POLLERR)) != 0;
    if (!InputReadsAtOnce() || HungUp) Kbd.InputEnded = true;
  } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
    Kbd.InputEnded = true;
    throw EInOutError(TInOutFailure::ReadFailed);
  }
}

// Waits up to `TimeoutMs` (-1: without limit) for input, and reads it.
// With `Wakeable`, a disturbance ends the wait too; returns whether one
// did.
bool PollInput(int TimeoutMs, bool Wakeable) {
  if (Kbd.InputEnded || Kbd.InputLength >= InputBufferSize) return false;
  pollfd Wait{Kbd.Fd, POLLIN, 0};
  bool Woken = false;
  const int Ready = Wakeable ? KeyboardPoll(Wait, TimeoutMs, Woken) : poll(&Wait, 1, TimeoutMs);
  if (Ready > 0) {
    if ((Wait.revents & POLLNVAL) != 0) {
      Kbd.InputEnded = true;  // a closed input: its end
    } else if (Wait.revents != 0) {
      ReadInput(Wait.revents);
    }
  } else if (Ready < 0 && errno != EINTR && errno != EAGAIN) {
    // A wait that fails (too many descriptors for the limit, no memory)
    // would otherwise be taken for the end of input.
    Kbd.InputEnded = true;
    throw EInOutError(TInOutFailure::ReadFailed);
  }
  return Woken;
}

// Reads what waits in the input now, without waiting; returns whether
// bytes came.
bool ReadWhatWaits() {
  const int Before = Kbd.InputLength;
  PollInput(0, false);
  return Kbd.InputLength > Before;
}

// How long a wait may last before a time of the Escape wait runs out
// (-1: without limit).
int EscapeTimeout() {
  int64_t Deadline = -1;
  if (Kbd.EscapeSince >= 0) {
    const bool Lone = !Kbd.EscapeGiven && Kbd.InputLength == 1;
    Deadline = Kbd.EscapeSince + (Lone ? EscapeWaitMs : EscapeSequenceMs);
  } else if (Kbd.InSequenceTail) {
    Deadline = Kbd.TailSince + EscapeSequenceMs;
  }
  if (Deadline < 0) return -1;
  return static_cast<int>(std::max<int64_t>(0, Deadline - KeyboardMilliseconds()) + 1);
}

bool KeyWaits() { return Kbd.SecondPending || Kbd.KeyCount > 0; }

// Whether DecodeInput has anything to do: bytes, or the time of a
// sequence's tail to run out.
bool DecodingWaits() { return Kbd.InputLength > 0 || Kbd.InSequenceTail; }

// A pipe or FIFO is read through a description of the program's own,
// opened anew and non-blocking, so that its read never waits: the
// description it was given may be shared with other programs (a shell's,
// the one before it in a pipeline), which would see O_NONBLOCK set on it,
// even for a moment. Where none can be had (no /proc, no descriptor left)
// the input is read as it was given.
void OpenOwnDescription(const struct stat& Input) {
  char Path[32];
  if (std::snprintf(Path, sizeof Path, "/proc/self/fd/%d", Kbd.Fd) >= static_cast<int>(sizeof Path)) return;
  const int Own = open(Path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Own < 0) return;
  struct stat Opened {};
  if (fstat(Own, &Opened) != 0 || Opened.st_dev != Input.st_dev || Opened.st_ino != Input.st_ino) {
    static_cast<void>(close(Own));
    return;
  }
  Kbd.ReadFd = Own;
  Kbd.OwnFd = true;
}

}  // namespace

void KeyboardStart(int Fd) {
  KeyboardEnd();
  Kbd = TKeyboard{};
  Kbd.Fd = Fd;
  Kbd.ReadFd = Fd;
  // An input open only for writing can never be read; on a terminal the
  // wait for it would last until a key came.
  const int Flags = fcntl(Fd, F_GETFL);
  if (Flags >= 0 && (Flags & O_ACCMODE) == O_WRONLY) throw EInOutError(TInOutFailure::ReadFailed);
  struct stat Input {};
  if (fstat(Fd, &Input) != 0) return;
  Kbd.Socket = S_ISSOCK(Input.st_mode);
  if (S_ISFIFO(Input.st_mode)) OpenOwnDescription(Input);
}

void KeyboardEnd() {
  if (Kbd.OwnFd) static_cast<void>(close(Kbd.ReadFd));
  Kbd.OwnFd = false;
  Kbd.ReadFd = Kbd.Fd;
}

bool KeyPressed() {
  if (KeyWaits()) return true;
  // The idle step of a game comes here with nothing to decode: no call.
  if (DecodingWaits()) DecodeInput();
  if (KeyWaits()) return true;
  PollInput(0, false);
  if (DecodingWaits()) DecodeInput();
  return KeyWaits();
}

TKeyWait WaitForKeyOrWake() {
  for (;;) {
    if (KeyPressed()) return TKeyWait::Ready;
    if (Kbd.InputEnded && Kbd.InputLength == 0) return TKeyWait::Ended;
    if (Kbd.InputEnded) continue;  // the last bytes decode as final on the next pass
    if (PollInput(EscapeTimeout(), true)) return TKeyWait::Woken;
  }
}

bool WaitForKey() {
  for (;;) {
    switch (WaitForKeyOrWake()) {
      case TKeyWait::Ready: return true;
      case TKeyWait::Ended: return false;
      case TKeyWait::Woken: break;
    }
  }
}

char ReadKey() {
  if (Kbd.SecondPending) {
    Kbd.SecondPending = false;
    return static_cast<char>(Kbd.SecondCode);
  }
  if (!WaitForKey()) return EndOfInputKey;
  TQueuedKey Key = Kbd.Keys[Kbd.KeyHead];
  PopKey();
  if (!Key.Extended) return static_cast<char>(Key.Code);
  Kbd.SecondPending = true;
  Kbd.SecondCode = Key.Code;
  return 0;
}

TKeyWait PeekInputByte(uint8_t& Byte) {
  // Keys decoded already came before the bytes that wait.
  Kbd.SecondPending = false;
  while (Kbd.KeyCount > 0) {
    const TQueuedKey& Key = Kbd.Keys[Kbd.KeyHead];
    if (!Key.Extended) {
      Byte = Key.Code;
      return TKeyWait::Ready;
    }
    PopKey();
  }
  // From here on the bytes are taken as they are, sequences or not; an
  // Escape given as a key already is not taken again.
  Kbd.InSequenceTail = false;
  if (Kbd.EscapeGiven) DropInput(1);
  while (Kbd.InputLength == 0) {
    if (Kbd.InputEnded) return TKeyWait::Ended;
    if (PollInput(-1, true)) return TKeyWait::Woken;
  }
  Byte = Kbd.Input[0];
  return TKeyWait::Ready;
}

void TakeInputByte() {
  if (Kbd.KeyCount > 0) {
    PopKey();
  } else if (Kbd.InputLength > 0) {
    DropInput(1);
  }
}

int WaitingKeyCount() { return Kbd.KeyCount; }
