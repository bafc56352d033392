// The tests' terminal: the bytes the console sends go into libvterm, a
// terminal emulator, and the screen it keeps is read back cell by cell, so
// that tests check what a player would see rather than which calls were made.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ScreenReader {
public:
  ScreenReader(int Width, int Height);
  ~ScreenReader();
  ScreenReader(ScreenReader&& Other) noexcept;
  ScreenReader& operator=(ScreenReader&& Other) noexcept;
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  void Feed(std::string_view Bytes);

  /// The characters of screen row Y (from 1), trailing spaces kept.
  std::string Row(int Y) const;
  /// Text of columns X1..X2 on row Y.
  std::string Text(int X1, int X2, int Y) const;
  /// The character of a cell; one outside ASCII reads as '\0'.
  char At(int X, int Y) const;
  /// Background colour of a cell, in the console's numbering (1 blue, 4 red);
  /// 0 where none was set.
  int Background(int X, int Y) const;
  /// Foreground colour of a cell, in the console's numbering (7 light grey);
  /// DefaultColour where none was set, so that the terminal's own shows.
  int Foreground(int X, int Y) const;
  static constexpr int DefaultColour = -1;
  /// The attributes a cell shows with, in words ("bold underline
  /// reverse"); empty for plain text.
  std::string Attributes(int X, int Y) const;
  /// What the terminal sends for a key of its numeric keypad, '0' to '9'
  /// or '\r' for its Enter: a character in numeric keypad mode, an escape
  /// sequence in application keypad mode.
  std::string KeypadSends(char Key);
  /// What the terminal sends for its Left arrow key: 7-bit controls unless
  /// it was told to send 8-bit ones.
  std::string LeftSends();
  /// Whether the whole screen shows in reverse video (DECSCNM).
  bool ScreenReversed() const;
  /// Whether the terminal would show what is typed on it as well as send
  /// it (send/receive mode reset, CSI 12 l), as xterm does: libvterm shows
  /// nothing, so the reader follows the mode in the bytes. Off at first.
  bool EchoesTyping() const;
  int CursorX() const;
  int CursorY() const;
  bool CursorVisible() const;
  /// Control bytes and CSI, OSC and DCS sequences the terminal did not act on.
  const std::vector<std::string>& Unknown() const;
  /// How many rows scrolled off the top of the whole screen.
  int Scrolls() const;

private:
  struct Terminal;
  std::unique_ptr<Terminal> Term;
};
