// A small terminal emulator for the tests: it takes the bytes the console
// sends and keeps the screen they leave, so that tests check what a player
// would see rather than which calls were made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class ScreenReader {
public:
  ScreenReader(int Width, int Height);

  void Feed(std::string_view Bytes);

  /// The characters of screen row Y (from 1), trailing spaces kept.
  std::string Row(int Y) const;
  /// Text of columns X1..X2 on row Y.
  std::string Text(int X1, int X2, int Y) const;
  char At(int X, int Y) const;
  /// Background colour of a cell, in the console's numbering (1 blue, 4 red).
  int Background(int X, int Y) const;
  int CursorX() const { return CurX; }
  int CursorY() const { return CurY; }
  bool CursorVisible() const { return Visible; }
  /// Escape sequences or control bytes this reader does not know.
  const std::vector<std::string>& Unknown() const { return FUnknown; }
  /// How many times the screen scrolled.
  int Scrolls() const { return FScrolls; }

private:
  struct Cell {
    char Character = ' ';
    int Background = 0;
  };
  Cell& CellAt(int X, int Y);
  void Put(char Character);
  void LineFeed();
  void Csi(std::string_view Params, char Final);
  void Scroll();

  int Width, Height;
  std::vector<Cell> Cells;
  int CurX = 1, CurY = 1;
  bool WrapPending = false;
  int Bg = 0;
  bool Visible = true;
  int FScrolls = 0;
  std::vector<std::string> FUnknown;
  std::string Pending;  // an escape sequence not yet complete
};
