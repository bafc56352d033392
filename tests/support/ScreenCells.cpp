// Reads a screen captured with colours (tmux capture-pane -p -e) from
// standard input and prints it as a map of background colours: one line per
// row, '.' for a black cell and the colour number (1 to 7) for any other.
// The end-to-end tests find the falling block and the settled cells in it.
#include <iostream>
#include <string>

#include "support/ScreenReader.h"

int main(int Count, char** Arguments) {
  if (Count != 3) {
    std::cerr << "usage: screen_cells WIDTH HEIGHT < capture\n";
    return 2;
  }
  int Width = std::stoi(Arguments[1]);
  int Height = std::stoi(Arguments[2]);
  ScreenReader Screen(Width, Height);
  std::string Line;
  int Row = 0;
  while (Row < Height && std::getline(std::cin, Line)) {
    ++Row;
    Screen.Feed("\x1b[" + std::to_string(Row) + ";1H" + Line);
  }
  for (int Y = 1; Y <= Height; ++Y) {
    std::string Map;
    for (int X = 1; X <= Width; ++X) {
      int Colour = Screen.Background(X, Y);
      Map += Colour == 0 ? '.' : static_cast<char>('0' + Colour);
    }
    std::cout << Map << '\n';
  }
  return 0;
}
