#include "console/KeyDecoder.h"

namespace {

// Longest escape sequence held whole; a longer one is swallowed in parts.
constexpr std::size_t MaxSequence = 32;
constexpr std::size_t MouseReportLength = 6;

// The classes of a control sequence's bytes after its introducer:
// parameters (digits, ';', '?' and the like), then intermediates (space to
// '/'), then one final byte.
bool IsParameterByte(uint8_t Byte) { return Byte >= 0x30 && Byte <= 0x3F; }
bool IsIntermediateByte(uint8_t Byte) { return Byte >= 0x20 && Byte <= 0x2F; }
bool IsParameterOrIntermediate(uint8_t Byte) { return IsParameterByte(Byte) || IsIntermediateByte(Byte); }
bool IsFinalByte(uint8_t Byte) { return Byte >= 0x40 && Byte <= 0x7E; }

TDecodedKey Plain(uint8_t Character) { return {TDecodeStatus::Key, 1, false, Character}; }

TDecodedKey Extended(std::size_t Used, uint8_t Code) { return {TDecodeStatus::Key, Used, true, Code}; }

TDecodedKey Swallow(std::size_t Used) { return {TDecodeStatus::Swallowed, Used, false, 0, false}; }

TDecodedKey NeedMore() { return {TDecodeStatus::NeedMore, 0, false, 0}; }

// The key named by the final letter of "ESC [ ... X" or "ESC O X"; 0 if none.
uint8_t KeyOfFinal(uint8_t Final) {
  switch (Final) {
    case 'A': return KeyUp;
    case 'B': return KeyDown;
    case 'C': return KeyRight;
    case 'D': return KeyLeft;
    case 'H': return KeyHome;
    case 'F': return KeyEnd;
    case 'P': return KeyF1;
    case 'Q': return KeyF2;
    case 'R': return KeyF3;
    case 'S': return KeyF4;
    case 'Z': return KeyShiftTab;
    default: return 0;
  }
}

// The key of "ESC [ n ~" (the numbering of the editing and function keys); 0 if none.
uint8_t KeyOfNumber(unsigned Number) {
  switch (Number) {
    case 1:
    case 7: return KeyHome;
    case 2: return KeyInsert;
    case 3: return KeyDelete;
    case 4:
    case 8: return KeyEnd;
    case 5: return KeyPageUp;
    case 6: return KeyPageDown;
    case 11: return KeyF1;
    case 12: return KeyF2;
    case 13: return KeyF3;
    case 14: return KeyF4;
    case 15: return KeyF5;
    case 17: return KeyF6;
    case 18: return KeyF7;
    case 19: return KeyF8;
    case 20: return KeyF9;
    case 21: return KeyF10;
    case 23: return KeyF11;
    case 24: return KeyF12;
    default: return 0;
  }
}

// The key of "ESC [ n z", as xterm numbers its keys in its function-key
// mode 1051 (CSI ? 1051 h, or xterm -sf), which an earlier program or the
// user may have chosen; 0 if none.
uint8_t KeyOfNumberZ(unsigned Number) {
  switch (Number) {
    case 2: return KeyInsert;
    case 3: return KeyDelete;
    case 192: return KeyF11;
    case 193: return KeyF12;
    case 214: return KeyHome;
    case 216: return KeyPageUp;
    case 220: return KeyEnd;
    case 222: return KeyPageDown;
    default:
      if (Number >= 224 && Number <= 233) return static_cast<uint8_t>(KeyF1 + (Number - 224));  // F1 to F10
      return 0;
  }
}

// The key of a sequence of "ESC [" (`Csi`) or "ESC O" whose first number
// is `FirstNumber` and whose final byte is `Final`; 0 if none.
uint8_t KeyOfSequence(bool Csi, unsigned FirstNumber, uint8_t Final) {
  if (Final == '~') return Csi ? KeyOfNumber(FirstNumber) : 0;
  if (Final == 'z') return Csi ? KeyOfNumberZ(FirstNumber) : 0;
  return KeyOfFinal(Final);
}

// The Linux console's "ESC [ [ A" to "ESC [ [ E": F1 to F5.
TDecodedKey DecodeLinuxFunctionKey(const uint8_t* Bytes, std::size_t Count, bool Final) {
  if (Count < 4) return Final ? Swallow(Count) : NeedMore();
  uint8_t Letter = Bytes[3];
  if (Letter >= 'A' && Letter <= 'E') return Extended(4, static_cast<uint8_t>(KeyF1 + (Letter - 'A')));
  if (IsFinalByte(Letter)) return Swallow(4);
  return Swallow(3);  // a control byte or a character: it is the next key
}

// A mouse report, "ESC [ M" and three bytes of any value (the button and
// the cell): one key that does nothing, so that a click is never typing.
TDecodedKey DecodeMouseReport(std::size_t Count, bool Final) {
  if (Count >= MouseReportLength) return Swallow(MouseReportLength);
  return Final ? Swallow(Count) : NeedMore();
}

// "ESC [" or "ESC O", then parameter bytes (digits, ';' and the like), then
// intermediate bytes, then one final byte. A byte that belongs to none of
// these ends the sequence as unknown and is left to be read as a key.
TDecodedKey DecodeSequence(const uint8_t* Bytes, std::size_t Count, bool Final) {
  bool Csi = Bytes[1] == '[';
  if (Csi && Count >= 3 && Bytes[2] == '[') return DecodeLinuxFunctionKey(Bytes, Count, Final);
  if (Csi && Count >= 3 && Bytes[2] == 'M') return DecodeMouseReport(Count, Final);
  unsigned FirstNumber = 0;
  bool InFirstNumber = true;
  bool HasIntermediate = false;
  for (std::size_t I = 2; I < Count; ++I) {
    uint8_t Byte = Bytes[I];
    if (I >= MaxSequence) {
      TDecodedKey Part = Swallow(I);
      Part.Unfinished = true;
      return Part;
    }
    if (IsParameterByte(Byte) && !HasIntermediate) {
      if (InFirstNumber && Byte >= '0' && Byte <= '9') {
        if (FirstNumber < 1000) FirstNumber = FirstNumber * 10 + (Byte - '0');
      } else {
        InFirstNumber = false;
      }
      continue;
    }
    if (IsIntermediateByte(Byte)) {
      HasIntermediate = true;
      continue;
    }
    if (IsFinalByte(Byte)) {
      std::size_t Used = I + 1;
      if (HasIntermediate) return Swallow(Used);
      uint8_t Code = KeyOfSequence(Csi, FirstNumber, Byte);
      return Code != 0 ? Extended(Used, Code) : Swallow(Used);
    }
    return Swallow(I);
  }
  return Final ? Swallow(Count) : NeedMore();
}

}  // namespace

std::size_t SequenceTailLength(const uint8_t* Bytes, std::size_t Count, bool& Ended) {
  Ended = false;
  for (std::size_t I = 0; I < Count; ++I) {
    if (IsParameterOrIntermediate(Bytes[I])) continue;
    Ended = true;
    return IsFinalByte(Bytes[I]) ? I + 1 : I;
  }
  return Count;
}

TDecodedKey DecodeKey(const uint8_t* Bytes, std::size_t Count, bool Final) {
  uint8_t First = Bytes[0];
  if (First == 0) return Extended(1, KeyCtrlSpace);
  if (First != EscapeByte) return Plain(First);
  if (Count == 1) return Final ? Plain(EscapeByte) : NeedMore();
  if (Bytes[1] == '[' || Bytes[1] == 'O') return DecodeSequence(Bytes, Count, Final);
  // Escape followed by anything else begins no sequence: it is the Escape
  // key, and the next byte is a key of its own.
  return Plain(EscapeByte);
}
