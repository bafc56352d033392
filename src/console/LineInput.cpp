#include "console/LineInput.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "console/KeyCodes.h"
#include "console/Keyboard.h"
#include "console/KeyboardInternal.h"
#include "console/LineInputInternal.h"
#include "console/Screen.h"
#include "console/ScreenInternal.h"
#include "console/TerminalMode.h"

namespace {

constexpr char Backspace = 8;
constexpr char Delete = 127;

// A line typed on a terminal and not yet read to its end. It is held
// whole, since Backspace may erase back to any of its bytes; its memory
// goes back once it has been read to its end.
struct THeldLine {
  std::string Text;          // the line, its end marked by '\n' when it had one
  std::size_t Position = 0;  // next character to read
};

THeldLine Line;

// Empties the held line and gives its memory back (an assignment of an
// empty string would keep the room).
void ReleaseLine() {
  std::string().swap(Line.Text);
  Line.Position = 0;
}

bool IsBlank(char Character) { return static_cast<unsigned char>(Character) <= 32; }
bool IsLineEnd(char Character) { return Character == '\r' || Character == '\n'; }

// A number's text, taken a character at a time, so that a text of any
// length needs no room: an optional "+", an optional radix prefix, then at
// least one digit of that radix.
struct TNumberText {
  enum class TStage : uint8_t { Start, Signed, Zero, Prefixed, Digits, Invalid };
  TStage Stage = TStage::Start;
  uint32_t Base = 10;
  uint64_t Value = 0;  // at most 4 294 967 295 while the text is valid

  bool Valid() const { return Stage == TStage::Zero || Stage == TStage::Digits; }
  void Take(char Character);

private:
  void TakeDigit(char Character);
};

// What DigitValue gives for a character that is a digit of no radix: more
// than any radix's largest digit.
constexpr int NotADigit = 99;

int DigitValue(char Character) {
  if (Character >= '0' && Character <= '9') return Character - '0';
  if (Character >= 'a' && Character <= 'f') return Character - 'a' + 10;
  if (Character >= 'A' && Character <= 'F') return Character - 'A' + 10;
  return NotADigit;
}

// The radix a one-character prefix stands for; 0 if it is none.
uint32_t RadixOfPrefix(char Character) {
  switch (Character) {
    case '$':
    case 'x':
    case 'X': return 16;
    case '%': return 2;
    case '&': return 8;
    default: return 0;
  }
}

void TNumberText::TakeDigit(char Character) {
  int Digit = DigitValue(Character);
  if (Digit >= static_cast<int>(Base)) {
    Stage = TStage::Invalid;
    return;
  }
  Value = Value * Base + static_cast<uint64_t>(Digit);
  Stage = Value > UINT32_MAX ? TStage::Invalid : TStage::Digits;
}

void TNumberText::Take(char Character) {
  switch (Stage) {
    case TStage::Start:
      if (Character == '+') {
        Stage = TStage::Signed;
        return;
      }
      [[fallthrough]];
    case TStage::Signed:
      if (Character == '0') {
        Stage = TStage::Zero;  // a digit, or the start of "0x"
      } else if (RadixOfPrefix(Character) != 0) {
        Base = RadixOfPrefix(Character);
        Stage = TStage::Prefixed;
      } else {
        TakeDigit(Character);
      }
      return;
    case TStage::Zero:
      if (Character == 'x' || Character == 'X') {
        Base = 16;
        Stage = TStage::Prefixed;
      } else {
        TakeDigit(Character);
      }
      return;
    case TStage::Prefixed:
    case TStage::Digits: TakeDigit(Character); return;
    case TStage::Invalid: return;
  }
}

// What the echo shows of a character: itself when printable, a space for a
// control character (a blank to the reading, as a space is), '?' for any
// other, so that every character takes one cell and Backspace lines up.
char EchoOf(char Character) {
  unsigned char Code = static_cast<unsigned char>(Character);
  if (Code < 32) return ' ';
  return Code > 126 ? '?' : Character;
}

// Whether `Bytes` begin a UTF-8 character of two to four bytes, whole or
// not yet whole: a lead byte and the continuation bytes it allows.
bool IsUtf8Start(std::string_view Bytes) {
  const auto Lead = static_cast<unsigned char>(Bytes.front());
  std::size_t Length = Lead >= 0xC2 && Lead <= 0xDF   ? 2
                       : Lead >= 0xE0 && Lead <= 0xEF ? 3
                       : Lead >= 0xF0 && Lead <= 0xF4 ? 4
                                                      : 0;
  if (Bytes.size() < 2 || Bytes.size() > Length) return false;
  for (std::size_t I = 1; I < Bytes.size(); ++I) {
    const auto Byte = static_cast<unsigned char>(Bytes[I]);
    unsigned char Low = 0x80;
    unsigned char High = 0xBF;
    if (I == 1) {  // what keeps out over-long forms, surrogates and values past U+10FFFF
      if (Lead == 0xE0) Low = 0xA0;
      if (Lead == 0xED) High = 0x9F;
      if (Lead == 0xF0) Low = 0x90;
      if (Lead == 0xF4) High = 0x8F;
    }
    if (Byte < Low || Byte > High) return false;
  }
  return true;
}

// How many bytes at the end of `Text` make its last cell on the screen: a
// UTF-8 character, whole or begun, is one cell; any other byte is one.
std::size_t LastCellLength(std::string_view Text) {
  for (std::size_t Length = 1; Length <= std::min<std::size_t>(4, Text.size()); ++Length) {
    const auto Byte = static_cast<unsigned char>(Text[Text.size() - Length]);
    if (Byte < 0x80 || Byte > 0xBF) return IsUtf8Start(Text.substr(Text.size() - Length)) ? Length : 1;
  }
  return 1;
}

// Waits with `Wait` (a wait of the keyboard) until it ends otherwise than
// by a disturbance: after each continue or size change the window is shown
// again, with the echo so far.
template <typename TWait>
TKeyWait WaitShowingWindowAgain(TWait Wait) {
  for (;;) {
    const TKeyWait Result = Wait();
    if (Result != TKeyWait::Woken) return Result;
    RepaintWindow();
  }
}

// Reads the next line from a terminal into the held line: each character is
// echoed at the cursor, Backspace erases the last one, Enter ends the line,
// Escape and the cursor and function keys do nothing. The echo stays on the
// row it starts on, so that Backspace can always erase it: it shows the
// cells that fit up to the window's edge, and the line keeps every byte
// past them. After a continue or a size change the window is shown again,
// the echo so far with it. Returns false when the input ended before any
// character.
bool ReadTerminalLine() {
  ReleaseLine();
  const int StartX = WhereX();
  const int Room = WindowWidth() - StartX + 1;
  int Cells = 0;
  for (;;) {
    if (WaitShowingWindowAgain(WaitForKeyOrWake) == TKeyWait::Ended) return !Line.Text.empty();
    char Key = ReadKey();
    if (Key == 0) {
      ReadKey();  // the code of a cursor or function key
      continue;
    }
    if (IsLineEnd(Key)) {
      WriteLn();
      Line.Text += '\n';
      return true;
    }
    if (Key == Backspace || Key == Delete) {
      if (!Line.Text.empty()) {
        Line.Text.erase(Line.Text.size() - LastCellLength(Line.Text));
        if (--Cells < Room) {
          GotoXY(StartX + Cells, WhereY());
          WriteChar(' ');
          GotoXY(StartX + Cells, WhereY());
        }
      }
      continue;
    }
    if (static_cast<uint8_t>(Key) == EscapeByte) continue;
    Line.Text += Key;
    if (LastCellLength(Line.Text) > 1) continue;  // the rest of a character begun
    if (Cells < Room) WriteChar(EchoOf(Key));
    ++Cells;
  }
}

// The next character to read, left in the input. On a terminal it comes
// from the held line, and from a new line when the held one is used up and
// `NewLine` allows it; otherwise it is the next byte of the input as it
// came, taken from a line of any length with no room held for it.
bool Peek(char& Character, bool NewLine) {
  if (!InputIsTerminal()) {
    uint8_t Byte = 0;
    if (WaitShowingWindowAgain([&Byte] { return PeekInputByte(Byte); }) == TKeyWait::Ended) return false;
    Character = static_cast<char>(Byte);
    return true;
  }
  if (Line.Position >= Line.Text.size()) {
    if (!NewLine || !ReadTerminalLine()) return false;
  }
  Character = Line.Text[Line.Position];
  return true;
}

// Takes the character that Peek has just given; a held line read to its
// end gives its memory back.
void Take() {
  if (!InputIsTerminal()) {
    TakeInputByte();
    return;
  }
  if (++Line.Position == Line.Text.size()) ReleaseLine();
}

}  // namespace

void LineInputStart() { ReleaseLine(); }

void DropHeldLine() { ReleaseLine(); }

std::size_t HeldLineCapacity() { return Line.Text.capacity(); }

bool ParseUnsigned(std::string_view Text, uint32_t& Value) {
  TNumberText Number;
  for (char Character : Text) Number.Take(Character);
  Value = Number.Valid() ? static_cast<uint32_t>(Number.Value) : 0;
  return Number.Valid();
}

bool ReadUnsigned(uint32_t& Value) {
  Value = 0;
  char Character = 0;
  for (;;) {
    if (!Peek(Character, true)) return false;
    if (!IsBlank(Character)) break;
    Take();
  }
  TNumberText Number;
  while (Peek(Character, false) && !IsBlank(Character)) {
    Number.Take(Character);
    Take();
  }
  if (!Number.Valid()) throw EInOutError(TInOutFailure::InvalidNumber);
  Value = static_cast<uint32_t>(Number.Value);
  return true;
}

void SkipLine() {
  char Character = 0;
  while (Peek(Character, false)) {
    Take();
    if (IsLineEnd(Character)) return;
  }
}
