#include "console/Keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/Clock.h"
#include "console/Console.h"
#include "console/ConsoleInternal.h"
#include "console/KeyDecoder.h"

namespace {

constexpr int InputBufferSize = 256;
constexpr uint8_t Escape = 27;

struct TQueuedKey {
  bool Extended;
  uint8_t Code;
};

struct TKeyboard {
  int Fd = 0;
  uint8_t Input[InputBufferSize];
  int InputLength = 0;
  bool InputEnded = false;
  int64_t EscapeSince = -1;     // ms at which a lone Escape began to wait for more
  bool EscapeGiven = false;     // the lone Escape in front was given as the key 27 already
  bool InSequenceTail = false;  // the rest of an over-long sequence is still to drop

  TQueuedKey Keys[KeyQueueSize];
  int KeyHead = 0;
  int KeyCount = 0;
  bool SecondPending = false;  // the code of an extended key is still to read
  uint8_t SecondCode = 0;

  THeldLine Line;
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

// A lone Escape waits for the rest of a sequence until EscapeWaitMs pass
// with no further byte; then it is given as the key 27. Its byte stays in
// front: a sequence whose rest comes later still decodes as that sequence.
void WaitOnLoneEscape() {
  if (Kbd.EscapeGiven) return;
  int64_t Now = MonotonicMilliseconds();
  if (Kbd.EscapeSince < 0) Kbd.EscapeSince = Now;
  if (Now - Kbd.EscapeSince < EscapeWaitMs) return;
  PushKey(false, Escape);
  Kbd.EscapeSince = -1;
  Kbd.EscapeGiven = true;
}

// Drops what waits of an over-long sequence's rest.
void DropSequenceTail() {
  bool Ended = false;
  DropInput(static_cast<int>(SequenceTailLength(Kbd.Input, static_cast<size_t>(Kbd.InputLength), Ended)));
  Kbd.InSequenceTail = !Ended;
}

// Decodes waiting bytes into keys while the queue has room. The rest of a
// sequence begun is waited for however long it takes to come, so that a
// key's bytes decode alike however far apart they arrive; only a lone
// Escape is also given as a key once nothing follows in time.
void DecodeInput() {
  if (Kbd.InSequenceTail) DropSequenceTail();
  while (Kbd.InputLength > 0 && Kbd.KeyCount < KeyQueueSize) {
    TDecodedKey Key = DecodeKey(Kbd.Input, static_cast<size_t>(Kbd.InputLength), Kbd.InputEnded);
    if (Key.Status == TDecodeStatus::NeedMore) {
      if (Kbd.InputLength == 1) WaitOnLoneEscape();
      return;
    }
    bool GivenAlready = Kbd.EscapeGiven && Key.Used == 1;  // the Escape itself, no sequence
    DropInput(static_cast<int>(Key.Used));
    if (Key.Status == TDecodeStatus::Key && !GivenAlready) PushKey(Key.Extended, Key.Code);
    if (Key.Unfinished) DropSequenceTail();
  }
}

// Reads what the input holds, after a poll said it would not block.
void ReadInput() {
  if (Kbd.InputLength >= InputBufferSize) return;
  ssize_t Count =
      read(Kbd.Fd, Kbd.Input + Kbd.InputLength, static_cast<size_t>(InputBufferSize - Kbd.InputLength));
  if (Count > 0) {
    Kbd.InputLength += static_cast<int>(Count);
  } else if (Count == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    Kbd.InputEnded = true;  // end of input, or input that can no longer be read
  }
}

// Waits up to `TimeoutMs` (-1: without limit) for input, and reads it.
void PollInput(int TimeoutMs) {
  if (Kbd.InputEnded || Kbd.InputLength >= InputBufferSize) return;
  pollfd Wait{Kbd.Fd, POLLIN, 0};
  int Ready = poll(&Wait, 1, TimeoutMs);
  if (Ready > 0) {
    if ((Wait.revents & POLLNVAL) != 0) {
      Kbd.InputEnded = true;
    } else {
      ReadInput();
    }
  } else if (Ready < 0 && errno != EINTR && errno != EAGAIN) {
    Kbd.InputEnded = true;
  }
}

bool KeyWaits() { return Kbd.SecondPending || Kbd.KeyCount > 0; }

}  // namespace

void KeyboardStart(int Fd) {
  Kbd = TKeyboard{};
  Kbd.Fd = Fd;
}

THeldLine& HeldLine() { return Kbd.Line; }

bool KeyPressed() {
  if (KeyWaits()) return true;
  DecodeInput();
  if (KeyWaits()) return true;
  PollInput(0);
  DecodeInput();
  return KeyWaits();
}

bool WaitForKey() {
  for (;;) {
    if (KeyPressed()) return true;
    if (Kbd.InputEnded && Kbd.InputLength == 0) return false;
    int Timeout = -1;
    if (Kbd.EscapeSince >= 0)
      Timeout = static_cast<int>(
          std::max<int64_t>(0, EscapeWaitMs - (MonotonicMilliseconds() - Kbd.EscapeSince)) + 1);
    if (Kbd.InputEnded) continue;  // the last bytes decode as final on the next pass
    PollInput(Timeout);
  }
}

char ReadKey() {
  if (Kbd.SecondPending) {
    Kbd.SecondPending = false;
    return static_cast<char>(Kbd.SecondCode);
  }
  if (!WaitForKey()) return 26;  // end of input reads as Ctrl+Z
  TQueuedKey Key = Kbd.Keys[Kbd.KeyHead];
  PopKey();
  if (!Key.Extended) return static_cast<char>(Key.Code);
  Kbd.SecondPending = true;
  Kbd.SecondCode = Key.Code;
  return 0;
}

bool PeekInputByte(uint8_t& Byte) {
  // Keys decoded already came before the bytes that wait.
  Kbd.SecondPending = false;
  while (Kbd.KeyCount > 0) {
    const TQueuedKey& Key = Kbd.Keys[Kbd.KeyHead];
    if (!Key.Extended) {
      Byte = Key.Code;
      return true;
    }
    PopKey();
  }
  // From here on the bytes are taken as they are, sequences or not; an
  // Escape given as a key already is not taken again.
  Kbd.InSequenceTail = false;
  if (Kbd.EscapeGiven) DropInput(1);
  while (Kbd.InputLength == 0) {
    if (Kbd.InputEnded) return false;
    PollInput(-1);
  }
  Byte = Kbd.Input[0];
  return true;
}

void TakeInputByte() {
  if (Kbd.KeyCount > 0) {
    PopKey();
  } else if (Kbd.InputLength > 0) {
    DropInput(1);
  }
}

bool ReadInputByte(uint8_t& Byte) {
  if (!PeekInputByte(Byte)) return false;
  TakeInputByte();
  return true;
}

int WaitingKeyCount() { return Kbd.KeyCount; }
