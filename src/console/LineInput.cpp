#include "console/LineInput.h"

#include <algorithm>

#include "console/Console.h"
#include "console/Keyboard.h"

namespace {

constexpr char Backspace = 8;
constexpr char Delete = 127;
constexpr char Escape = 27;

// What the echo shows of a character: itself when printable, a space for a
// control character (a blank to the reading, as a space is), '?' for a byte
// of no ASCII character. One cell each, so Backspace always lines up.
char EchoOf(char Character) {
  unsigned char Code = static_cast<unsigned char>(Character);
  if (Code < 32) return ' ';
  return Code > 126 ? '?' : Character;
}

// Reads the next line from a terminal into the held line: each character is
// echoed at the cursor, Backspace erases, Enter ends the line, Escape and
// the cursor and function keys do nothing. Returns false when the input
// ended before any character of a new line.
bool ReadTerminalLine() {
  THeldLine& Line = HeldLine();
  // The echo stays on the row it starts on, so that Backspace can always
  // erase: a line takes at most the cells from there to the window's edge.
  const int StartX = WhereX();
  const int Room = std::min(MaxLineLength, WindowWidth() - StartX + 1);
  for (;;) {
    if (!WaitForKey()) return Line.Length > 0;
    char Key = ReadKey();
    if (Key == 0) {
      ReadKey();  // the code of a cursor or function key
      continue;
    }
    if (Key == '\r' || Key == '\n') {
      WriteLn();
      Line.Text[Line.Length++] = '\n';
      return true;
    }
    if (Key == Backspace || Key == Delete) {
      if (Line.Length > 0) {
        --Line.Length;
        GotoXY(StartX + Line.Length, WhereY());
        WriteChar(' ');
        GotoXY(StartX + Line.Length, WhereY());
      }
      continue;
    }
    if (Key == Escape || Line.Length >= Room) continue;
    Line.Text[Line.Length++] = Key;
    WriteChar(EchoOf(Key));
  }
}

// Reads the next line from a pipe or a file into the held line, byte for byte as
// it comes: a carriage return or a line feed ends it, and nothing else is
// edited. Returns false when the input ended before any byte of a new line.
bool ReadRawLine() {
  THeldLine& Line = HeldLine();
  uint8_t Byte = 0;
  while (ReadInputByte(Byte)) {
    if (Byte == '\r' || Byte == '\n') {
      Line.Text[Line.Length++] = '\n';
      return true;
    }
    if (Line.Length < MaxLineLength) Line.Text[Line.Length++] = static_cast<char>(Byte);
  }
  return Line.Length > 0;
}

bool ReadLine() {
  THeldLine& Line = HeldLine();
  Line.Length = 0;
  Line.Position = 0;
  return InputIsTerminal() ? ReadTerminalLine() : ReadRawLine();
}

// The next character of the current line, fetching a new line first when
// `NewLine` allows it and the current one is used up.
bool Peek(char& Character, bool NewLine) {
  const THeldLine& Line = HeldLine();
  if (Line.Position >= Line.Length) {
    if (!NewLine || !ReadLine()) return false;
  }
  Character = Line.Text[Line.Position];
  return true;
}

int DigitValue(char Character) {
  if (Character >= '0' && Character <= '9') return Character - '0';
  if (Character >= 'a' && Character <= 'f') return Character - 'a' + 10;
  if (Character >= 'A' && Character <= 'F') return Character - 'A' + 10;
  return 99;
}

}  // namespace

bool ParseUnsigned(std::string_view Text, uint32_t& Value) {
  Value = 0;
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  uint32_t Base = 10;
  if (Text.starts_with("0x") || Text.starts_with("0X")) {
    Base = 16;
    Text.remove_prefix(2);
  } else if (!Text.empty()) {
    switch (Text.front()) {
      case '$':
      case 'x':
      case 'X':
        Base = 16;
        Text.remove_prefix(1);
        break;
      case '%':
        Base = 2;
        Text.remove_prefix(1);
        break;
      case '&':
        Base = 8;
        Text.remove_prefix(1);
        break;
      default: break;
    }
  }
  if (Text.empty()) return false;
  uint64_t Result = 0;
  for (char Character : Text) {
    int Digit = DigitValue(Character);
    if (Digit >= static_cast<int>(Base)) return false;
    Result = Result * Base + static_cast<uint64_t>(Digit);
    if (Result > UINT32_MAX) return false;
  }
  Value = static_cast<uint32_t>(Result);
  return true;
}

bool ReadUnsigned(uint32_t& Value) {
  THeldLine& Line = HeldLine();
  Value = 0;
  char Character;
  for (;;) {
    if (!Peek(Character, true)) return false;
    if (static_cast<unsigned char>(Character) > 32) break;
    ++Line.Position;
  }
  int Start = Line.Position;
  while (Peek(Character, false) && static_cast<unsigned char>(Character) > 32) ++Line.Position;
  if (!ParseUnsigned(std::string_view(Line.Text + Start, static_cast<size_t>(Line.Position - Start)), Value))
    throw EInOutError();
  return true;
}

void SkipLine() {
  THeldLine& Line = HeldLine();
  while (Line.Position < Line.Length && Line.Text[Line.Position] != '\n') ++Line.Position;
  if (Line.Position < Line.Length) ++Line.Position;
}
