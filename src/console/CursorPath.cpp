#include "console/CursorPath.h"

#include <algorithm>

#include "console/Csi.h"

namespace {

int Digits(int Value) { return Value >= 1000 ? 4 : Value >= 100 ? 3 : Value >= 10 ? 2 : 1; }

// Length of "ESC [ n F", with n left out when it is 1.
int CsiStepLength(int Count) { return Count == 1 ? 3 : 3 + Digits(Count); }

int AbsoluteLength(int X, int Y) {
  if (X == 1) return Y == 1 ? 3 : 3 + Digits(Y);
  return 4 + Digits(Y) + Digits(X);
}

// Rows: Index or Reverse Index (2 bytes a row) or "ESC [ n B" / "ESC [ n A".
int VerticalLength(int Rows) {
  int Count = Rows < 0 ? -Rows : Rows;
  return Count == 0 ? 0 : std::min(2 * Count, CsiStepLength(Count));
}

// Columns: backspaces to the left (1 byte each), or "ESC [ n C" / "ESC [ n D".
int HorizontalLength(int Columns) {
  if (Columns == 0) return 0;
  if (Columns > 0) return CsiStepLength(Columns);
  return std::min(-Columns, CsiStepLength(-Columns));
}

void Append(TCursorPath& Path, char Byte) { Path.Bytes[Path.Length++] = Byte; }

// "ESC [ n Final", with n left out when it is 1.
void AppendStep(TCursorPath& Path, int Count, char Final) {
  Path.Length += FormatCsi(Path.Bytes + Path.Length, Count == 1 ? -1 : Count, -1, Final);
}

void AppendVertical(TCursorPath& Path, int Rows) {
  int Count = Rows < 0 ? -Rows : Rows;
  if (Count == 0) return;
  if (2 * Count <= CsiStepLength(Count)) {
    for (int I = 0; I < Count; ++I) {
      Append(Path, '\x1b');
      Append(Path, Rows > 0 ? 'D' : 'M');
    }
  } else {
    AppendStep(Path, Count, Rows > 0 ? 'B' : 'A');
  }
}

void AppendHorizontal(TCursorPath& Path, int Columns) {
  int Count = Columns < 0 ? -Columns : Columns;
  if (Count == 0) return;
  if (Columns < 0 && Count <= CsiStepLength(Count)) {
    for (int I = 0; I < Count; ++I) Append(Path, '\b');
  } else {
    AppendStep(Path, Count, Columns > 0 ? 'C' : 'D');
  }
}

}  // namespace

TCursorPath CursorPath(TTerminalCursor From, int X, int Y) {
  TCursorPath Path;
  if (From.Known && From.X == X && From.Y == Y) return Path;
  enum { Absolute, Relative, FromLeftEdge } Way = Absolute;
  int Best = AbsoluteLength(X, Y);
  if (From.Known) {
    int RelativeLength = VerticalLength(Y - From.Y) + HorizontalLength(X - From.X);
    if (RelativeLength < Best) {
      Best = RelativeLength;
      Way = Relative;
    }
    int FromLeft = 1 + VerticalLength(Y - From.Y) + HorizontalLength(X - 1);
    if (FromLeft < Best) Way = FromLeftEdge;
  }
  switch (Way) {
    case Absolute:
      if (X == 1) {
        AppendStep(Path, Y, 'H');
      } else {
        Path.Length += FormatCsi(Path.Bytes, Y, X, 'H');
      }
      break;
    case Relative:
      AppendVertical(Path, Y - From.Y);
      AppendHorizontal(Path, X - From.X);
      break;
    case FromLeftEdge:
      Append(Path, '\r');
      AppendVertical(Path, Y - From.Y);
      AppendHorizontal(Path, X - 1);
      break;
  }
  return Path;
}
