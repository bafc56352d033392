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

struct TQueuedKey {
  bool Extended;
  uint8_t Code;
};

struct TKeyboard {
  int Fd = 0;
  uint8_t Input[InputBufferSize];
  int InputLength = 0;
  bool InputEnded = false;
  int64_t IncompleteSince = -1;  // ms at which an unfinished sequence began to wait
  bool InSequenceTail = false;   // the rest of an over-long sequence is still to drop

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

void DropInput(int Count) {
  std::memmove(Kbd.Input, Kbd.Input + Count, static_cast<size_t>(Kbd.InputLength - Count));
  Kbd.InputLength -= Count;
  Kbd.IncompleteSince = -1;
}

// Drops what waits of an over-long sequence's rest.
void DropSequenceTail() {
  bool Ended = false;
  DropInput(static_cast<int>(SequenceTailLength(Kbd.Input, static_cast<size_t>(Kbd.InputLength), Ended)));
  Kbd.InSequenceTail = !Ended;
}

// Decodes waiting bytes into keys while the queue has room.
void DecodeInput() {
  if (Kbd.InSequenceTail) DropSequenceTail();
  while (Kbd.InputLength > 0 && Kbd.KeyCount < KeyQueueSize) {
    TDecodedKey Key = DecodeKey(Kbd.Input, static_cast<size_t>(Kbd.InputLength), Kbd.InputEnded);
    if (Key.Status == TDecodeStatus::NeedMore) {
      int64_t Now = MonotonicMilliseconds();
      if (Kbd.IncompleteSince < 0) Kbd.IncompleteSince = Now;
      if (Now - Kbd.IncompleteSince < EscapeWaitMs) return;
      Key = DecodeKey(Kbd.Input, static_cast<size_t>(Kbd.InputLength), true);
    }
    DropInput(static_cast<int>(Key.Used));
    if (Key.Status == TDecodeStatus::Key) PushKey(Key.Extended, Key.Code);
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
    if (Kbd.IncompleteSince >= 0)
      Timeout = static_cast<int>(
          std::max<int64_t>(0, EscapeWaitMs - (MonotonicMilliseconds() - Kbd.IncompleteSince)) + 1);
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
  Kbd.KeyHead = (Kbd.KeyHead + 1) % KeyQueueSize;
  --Kbd.KeyCount;
  if (!Key.Extended) return static_cast<char>(Key.Code);
  Kbd.SecondPending = true;
  Kbd.SecondCode = Key.Code;
  return 0;
}

bool ReadInputByte(uint8_t& Byte) {
  // Keys decoded already came before the bytes that wait.
  if (Kbd.SecondPending) ReadKey();
  while (Kbd.KeyCount > 0) {
    char Key = ReadKey();
    if (Key == 0) {
      ReadKey();
      continue;
    }
    Byte = static_cast<uint8_t>(Key);
    return true;
  }
  // From here on the bytes are taken as they are, sequences or not.
  Kbd.InSequenceTail = false;
  while (Kbd.InputLength == 0) {
    if (Kbd.InputEnded) return false;
    PollInput(-1);
  }
  Byte = Kbd.Input[0];
  DropInput(1);
  return true;
}

int WaitingKeyCount() { return Kbd.KeyCount; }
