// Game fields drawn as text, so that a test reads like the field it sets up
// and a failing comparison prints the field. One string of ten characters
// per row, top row first: '.' an empty cell, a digit 1 to 5 a blocked cell
// of that colour.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "GameInternal.h"
#include "Types.h"

/// A field drawn as text, one string per row.
using TDrawing = std::vector<std::string>;

/// Returns a fresh game field (NewGameField) with the cells that `Rows`
/// draw. Fewer than GameFieldHeight rows are the bottom rows of the field;
/// the rows above them are empty. Throws std::invalid_argument for more
/// rows than the field has, or a row that is not ten of '.' and '1'..'5'.
inline TGameField FieldFromText(const TDrawing& Rows) {
  if (Rows.size() > static_cast<std::size_t>(GameFieldHeight))
    throw std::invalid_argument("a field drawing has at most 20 rows");
  TGameField Field = NewGameField();
  const int FirstRow = GameFieldHeight - static_cast<int>(Rows.size());
  for (std::size_t I = 0; I < Rows.size(); ++I) {
    const std::string& Row = Rows[I];
    if (Row.size() != static_cast<std::size_t>(GameFieldWidth))
      throw std::invalid_argument("field row \"" + Row + "\" is not ten cells wide");
    for (int X = 0; X < GameFieldWidth; ++X) {
      const char Cell = Row[static_cast<std::size_t>(X)];
      if (Cell == '.') continue;
      if (Cell < '1' || Cell > '5')
        throw std::invalid_argument("field row \"" + Row + "\" holds a cell other than '.' or 1..5");
      TGameFieldCell& Target = Field[X][FirstRow + static_cast<int>(I)];
      Target.Blocked = true;
      Target.Colour = Cell - '0';
    }
  }
  return Field;
}

/// A game on the field that `Field` draws with `Block` falling: no rows
/// filled, T next, both timers far from running out (123 and 456 ms), so
/// that a test sees any change a routine makes to them.
inline TGameState GameWith(const TDrawing& Field, const TBlock& Block) {
  TGameState Game;
  Game.GameField = FieldFromText(Field);
  Game.Block = Block;
  Game.NextBlock = TBlockT;
  Game.RowsFilled = 0;
  Game.TimeTillDraw = 123;
  Game.TimeTillFall = 456;
  return Game;
}

/// Returns all rows of `Field`, each ending in '\n', drawn as FieldFromText
/// reads them. A blocked cell shows its colour as a digit ('#' above 9); an
/// empty cell whose colour is not GameFieldBackground shows as '?'.
inline std::string FieldToText(const TGameField& Field) {
  std::string Text;
  for (int Y = 0; Y < GameFieldHeight; ++Y) {
    for (int X = 0; X < GameFieldWidth; ++X) {
      const TGameFieldCell& Cell = Field[X][Y];
      if (Cell.Blocked)
        Text += Cell.Colour <= 9 ? static_cast<char>('0' + Cell.Colour) : '#';
      else
        Text += Cell.Colour == GameFieldBackground ? '.' : '?';
    }
    Text += '\n';
  }
  return Text;
}
