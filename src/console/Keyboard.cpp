#include "console/Keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Errors.h"
#include "console/KeyCodes.h"
#include "console/KeyDecoder.h"
#include "console/KeyboardClock.h"
#include "console/KeyboardInternal.h"

namespace {

constexpr int InputBufferSize = 256;

struct TQueuedKey {
  bool Extended;
  uint8_t Code;
};

struct TKeyboard {
  int Fd = 0;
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

// Reads what the input holds, after a poll said it would not block.
// Raises EInOutError when the input cannot be read: a directory, or a
// descriptor open only for writing, would otherwise read as an empty input.
void ReadInput() {
  if (Kbd.InputLength >= InputBufferSize) return;
  ssize_t Count =
      read(Kbd.Fd, Kbd.Input + Kbd.InputLength, static_cast<size_t>(InputBufferSize - Kbd.InputLength));
  if (Count > 0) {
    Kbd.InputLength += static_cast<int>(Count);
  } else if (Count == 0) {
    Kbd.InputEnded = true;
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
      ReadInput();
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

}  // namespace

void KeyboardStart(int Fd) {
  Kbd = TKeyboard{};
  Kbd.Fd = Fd;
  // An input open only for writing can never be read; on a terminal the
  // wait for it would last until a key came.
  const int Flags = fcntl(Fd, F_GETFL);
  if (Flags >= 0 && (Flags & O_ACCMODE) == O_WRONLY) throw EInOutError(TInOutFailure::ReadFailed);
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
