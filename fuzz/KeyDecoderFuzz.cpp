// Fuzz target for the key decoder. Whatever the bytes:
// - decoding does not crash, takes at least one byte per answer and never
//   more than it was given, and answers NeedMore only while more may come;
// - a key read as 0 is always followed by the code of a cursor or function
//   key, and no plain character is 0;
// - the keys are the same whether the bytes arrive at once, one by one or
//   in uneven reads (the Escape pause aside: no read comes late here);
// - the console itself, reading them from a pipe, gives the same keys and
//   never has more than KeyQueueSize of them waiting.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "console/Console.h"
#include "console/KeyDecoder.h"
#include "console/KeyboardInternal.h"

namespace {

bool IsExtendedCode(uint8_t Code) {
  static constexpr uint8_t Codes[] = {
      KeyCtrlSpace, KeyShiftTab, KeyF1,   KeyF2,       KeyF3,     KeyF4,     KeyF5,     KeyF6,
      KeyF7,        KeyF8,       KeyF9,   KeyF10,      KeyHome,   KeyUp,     KeyPageUp, KeyLeft,
      KeyRight,     KeyEnd,      KeyDown, KeyPageDown, KeyInsert, KeyDelete, KeyF11,    KeyF12,
  };
  return std::find(std::begin(Codes), std::end(Codes), Code) != std::end(Codes);
}

// The console's loop over arriving bytes, without the clock: what has
// arrived is decoded with Final false, an incomplete sequence waits for the
// next read, and once no read follows the rest is decoded with Final true.
// The rest of an over-long sequence is dropped as it arrives.
class TDecoderLoop {
public:
  void Arrive(const uint8_t* Bytes, std::size_t Count) {
    Pending.insert(Pending.end(), Bytes, Bytes + Count);
    Decode(false);
  }

  // The keys as ReadKey gives them: a cursor or function key as 0, code.
  std::string Finish() {
    Decode(true);
    Require(Pending.empty(), "bytes left over once input has ended");
    return Keys;
  }

private:
  void Decode(bool Final) {
    std::size_t Start = 0;
    if (InTail) DropTail(Start);
    while (Start < Pending.size()) {
      std::size_t Left = Pending.size() - Start;
      TDecodedKey Key = DecodeKey(Pending.data() + Start, Left, Final);
      if (Key.Status == TDecodeStatus::NeedMore) {
        Require(!Final, "NeedMore after the input has ended");
        break;
      }
      Require(Key.Used > 0 && Key.Used <= Left, "an answer takes 1 to Count bytes");
      Require(!Key.Unfinished || Key.Status == TDecodeStatus::Swallowed, "only a swallowed sequence goes on");
      if (Key.Status == TDecodeStatus::Key) {
        if (Key.Extended) {
          Require(IsExtendedCode(Key.Code), "0 followed by the code of a cursor or function key");
          Keys += '\0';
        } else {
          Require(Key.Code != 0, "no plain character 0");
        }
        Keys += static_cast<char>(Key.Code);
      }
      Start += Key.Used;
      if (Key.Unfinished) DropTail(Start);
    }
    Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(Start));
  }

  void DropTail(std::size_t& Start) {
    std::size_t Left = Pending.size() - Start;
    bool Ended = false;
    std::size_t Tail = SequenceTailLength(Pending.data() + Start, Left, Ended);
    Require(Ended ? Tail <= Left : Tail == Left, "a sequence's rest lies within the bytes");
    Start += Tail;
    InTail = !Ended;
  }

  std::vector<uint8_t> Pending;
  bool InTail = false;
  std::string Keys;
};

std::string AtOnce(const uint8_t* Data, std::size_t Size) {
  TDecoderLoop Loop;
  if (Size > 0) Loop.Arrive(Data, Size);
  return Loop.Finish();
}

std::string OneByOne(const uint8_t* Data, std::size_t Size) {
  TDecoderLoop Loop;
  for (std::size_t I = 0; I < Size; ++I) Loop.Arrive(Data + I, 1);
  return Loop.Finish();
}

// Reads of 1 to 8 bytes, their lengths taken from the bytes themselves.
std::string UnevenReads(const uint8_t* Data, std::size_t Size) {
  TDecoderLoop Loop;
  for (std::size_t I = 0; I < Size;) {
    std::size_t Count = std::min<std::size_t>(1 + (Data[I] & 7), Size - I);
    Loop.Arrive(Data + I, Count);
    I += Count;
  }
  return Loop.Finish();
}

// The console reads its input in parts of 256 bytes. Up to that many all
// arrive in its first read, so that its Escape pause cannot change a key:
// when it runs out, no byte is still to come.
constexpr std::size_t ConsoleInputLimit = 256;

std::string FromConsole(const uint8_t* Data, std::size_t Size) {
  PipeConsole Console(Data, Size);
  std::string Keys;
  while (WaitForKey()) {
    Require(WaitingKeyCount() <= KeyQueueSize, "no more than KeyQueueSize keys wait");
    char Key = ReadKey();
    Keys += Key;
    if (Key == 0) {
      Require(KeyPressed(), "the code of an extended key waits");
      Keys += ReadKey();
    }
  }
  Require(!KeyPressed(), "no key after the end of input");
  return Keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  std::string Keys = AtOnce(Data, Size);
  Require(OneByOne(Data, Size) == Keys, "the same keys one byte at a time");
  Require(UnevenReads(Data, Size) == Keys, "the same keys in uneven reads");
  std::size_t Head = std::min(Size, ConsoleInputLimit);
  std::string HeadKeys = Head == Size ? Keys : AtOnce(Data, Head);
  Require(FromConsole(Data, Head) == HeadKeys, "the console gives the same keys");
  return 0;
}
