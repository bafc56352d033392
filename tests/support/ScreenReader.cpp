#include "support/ScreenReader.h"

#include <cstdlib>

namespace {
// ANSI colour order back to the console's PC order.
constexpr int ConsoleColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

ScreenReader::ScreenReader(int Width, int Height)
    : Width(Width), Height(Height), Cells(static_cast<size_t>(Width * Height)) {}

ScreenReader::Cell& ScreenReader::CellAt(int X, int Y) {
  return Cells[static_cast<size_t>((Y - 1) * Width + (X - 1))];
}

char ScreenReader::At(int X, int Y) const {
  return Cells[static_cast<size_t>((Y - 1) * Width + (X - 1))].Character;
}

int ScreenReader::Background(int X, int Y) const {
  return Cells[static_cast<size_t>((Y - 1) * Width + (X - 1))].Background;
}

std::string ScreenReader::Row(int Y) const { return Text(1, Width, Y); }

std::string ScreenReader::Text(int X1, int X2, int Y) const {
  std::string Result;
  for (int X = X1; X <= X2; ++X) Result += At(X, Y);
  return Result;
}

void ScreenReader::Scroll() {
  for (int Y = 1; Y < Height; ++Y)
    for (int X = 1; X <= Width; ++X) CellAt(X, Y) = CellAt(X, Y + 1);
  for (int X = 1; X <= Width; ++X) CellAt(X, Height) = {' ', Bg};
  ++FScrolls;
}

void ScreenReader::LineFeed() {
  if (CurY == Height) {
    Scroll();
  } else {
    ++CurY;
  }
}

void ScreenReader::Put(char Character) {
  if (WrapPending) {
    CurX = 1;
    LineFeed();
    WrapPending = false;
  }
  CellAt(CurX, CurY) = {Character, Bg};
  if (CurX == Width) {
    WrapPending = true;
  } else {
    ++CurX;
  }
}

void ScreenReader::Csi(std::string_view Params, char Final) {
  std::vector<int> Numbers;
  bool Private = !Params.empty() && Params[0] == '?';
  if (Private) Params.remove_prefix(1);
  std::string Current;
  for (char C : Params) {
    if (C == ';') {
      Numbers.push_back(Current.empty() ? 0 : std::atoi(Current.c_str()));
      Current.clear();
    } else {
      Current += C;
    }
  }
  if (!Current.empty() || !Numbers.empty())
    Numbers.push_back(Current.empty() ? 0 : std::atoi(Current.c_str()));
  auto Arg = [&](size_t I, int Default) {
    return I < Numbers.size() && Numbers[I] != 0 ? Numbers[I] : Default;
  };
  auto Clamp = [](int V, int Lo, int Hi) { return V < Lo ? Lo : V > Hi ? Hi : V; };
  WrapPending = false;
  if (Private) {
    if ((Final == 'l' || Final == 'h') && Arg(0, 0) == 25) {
      Visible = Final == 'h';
      return;
    }
    if (Final == 'l' && Arg(0, 0) == 6) {  // origin mode off: the cursor goes home
      CurX = CurY = 1;
      return;
    }
  } else {
    switch (Final) {
      case 'H':
      case 'f':
        CurY = Clamp(Arg(0, 1), 1, Height);
        CurX = Clamp(Arg(1, 1), 1, Width);
        return;
      case 'A': CurY = Clamp(CurY - Arg(0, 1), 1, Height); return;
      case 'B': CurY = Clamp(CurY + Arg(0, 1), 1, Height); return;
      case 'C': CurX = Clamp(CurX + Arg(0, 1), 1, Width); return;
      case 'D': CurX = Clamp(CurX - Arg(0, 1), 1, Width); return;
      case 'G': CurX = Clamp(Arg(0, 1), 1, Width); return;
      case 'd': CurY = Clamp(Arg(0, 1), 1, Height); return;
      case 'E':
        CurY = Clamp(CurY + Arg(0, 1), 1, Height);
        CurX = 1;
        return;
      case 'F':
        CurY = Clamp(CurY - Arg(0, 1), 1, Height);
        CurX = 1;
        return;
      case 'J':
        if (Arg(0, 0) == 2) {
          for (Cell& C : Cells) C = {' ', Bg};
          return;
        }
        break;
      case 'r':
        // Only the reset to the whole screen is known here; it homes the cursor.
        if (Numbers.empty()) {
          CurX = CurY = 1;
          return;
        }
        break;
      case 'X':
        for (int X = CurX; X < CurX + Arg(0, 1) && X <= Width; ++X) CellAt(X, CurY) = {' ', Bg};
        return;
      case 'm': {
        if (Numbers.empty()) Numbers.push_back(0);
        for (int N : Numbers) {
          if (N == 0 || N == 49)
            Bg = 0;
          else if (N == 39)
            continue;
          else if (N >= 40 && N <= 47)
            Bg = ConsoleColour[N - 40];
          else if (N >= 30 && N <= 37)
            continue;
          else
            FUnknown.push_back("SGR " + std::to_string(N));
        }
        return;
      }
      default: break;
    }
  }
  FUnknown.push_back("CSI " + std::string(Params) + Final);
}

void ScreenReader::Feed(std::string_view Bytes) {
  for (char C : Bytes) {
    if (!Pending.empty()) {
      Pending += C;
      if (Pending.size() == 2) {
        if (C == '[') continue;
        if (C == 'D') {
          WrapPending = false;
          LineFeed();
        } else if (C == 'M') {
          WrapPending = false;
          if (CurY > 1) --CurY;
        } else {
          FUnknown.push_back("ESC " + std::string(1, C));
        }
        Pending.clear();
        continue;
      }
      if (C >= 0x40 && C <= 0x7E) {
        Csi(std::string_view(Pending).substr(2, Pending.size() - 3), C);
        Pending.clear();
      }
      continue;
    }
    switch (C) {
      case '\x1b': Pending = "\x1b"; break;
      case '\r':
        CurX = 1;
        WrapPending = false;
        break;
      case '\n':
        WrapPending = false;
        LineFeed();
        break;
      case '\b':
        if (CurX > 1) --CurX;
        WrapPending = false;
        break;
      default:
        if (static_cast<unsigned char>(C) < 32 || C == 127) {
          FUnknown.push_back("control " + std::to_string(static_cast<int>(C)));
        } else {
          Put(C);
        }
    }
  }
}
