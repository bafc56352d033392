#include "console/Screen.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <vector>

#include "console/Csi.h"
#include "console/CursorPath.h"
#include "console/OutputInternal.h"
#include "console/ScreenInternal.h"
#include "console/SignalGuard.h"

namespace {

constexpr int DefaultWidth = 80;
constexpr int DefaultHeight = 25;
constexpr int MaxSide = 1000;  // larger reports are taken as this many cells

struct TCell {
  char Character = ' ';
  uint8_t Background = 0;
};

struct TScreen {
  int Width = DefaultWidth;
  int Height = DefaultHeight;
  int WinX1 = 1, WinY1 = 1, WinX2 = DefaultWidth, WinY2 = DefaultHeight;
  // The cursor in screen cells. CurX may stand one past the window's right
  // column after a write there; the next character then wraps.
  int CurX = 1, CurY = 1;
  TTerminalCursor Terminal;
  // Whether the next ClrScr first puts back the modes that another program
  // may have left (at start, and after a disturbance), and whether it
  // clears the whole screen, not only the window (after a disturbance, when
  // the screen may hold anything).
  bool ResetModes = true;
  bool ClearWholeScreen = false;
  // Whether the whole screen has been cleared since start (see
  // EraseWholeScreen).
  bool ClearedOnce = false;
  // What the screen shows, kept so that a window narrower than the screen
  // can be scrolled by repainting it, and the window painted again after a
  // disturbance.
  std::vector<TCell> Shadow;
  // How many cells of each row of the copy show something (a character or
  // a colour), and the lowest row that does (0: none), kept as the copy
  // changes, so that the way out knows at once where to leave the cursor.
  std::vector<int> RowInk;
  int Lowest = 0;
  // Where the terminal's size is asked for.
  int SizeFds[2] = {1, 0};
};

TScreen Scr;

// After a disturbance the terminal's cursor may stand anywhere, its
// colours and modes may be another program's, and the screen may hold
// anything.
void AnswerDisturbance() {
  if (!TakeDisturbance(TDisturbanceReader::Screen)) return;
  Scr.Terminal.Known = false;
  ForgetColour();
  Scr.ResetModes = true;
  Scr.ClearWholeScreen = true;
}

// Puts back what an earlier program may have left set and the console's
// output and keys rely on: the scroll region is the whole screen, origin
// mode is off (both move the terminal's cursor home), there are no left
// and right margins and the screen is not shown in reverse, the mouse
// sends no reports (a click would be typing), keys come with 7-bit
// controls (8-bit ones would read as characters), no attribute such as
// reverse video is on, characters replace what they are written over
// instead of pushing it right, the terminal does not show what is typed
// itself (the menu echoes its line, which would show twice), the ASCII
// character set is in use, and the keypad sends its digits and Enter as
// typed.
void ResetModesIfNeeded() {
  if (!Scr.ResetModes) return;
  constexpr char Reset[] =
      "\x1b[r"     // scroll region: the whole screen
      "\x1b[?6l"   // origin mode off
      "\x1b[?5l"   // the screen not in reverse video
      "\x1b[?69l"  // left and right margin mode off, and with it the margins
      // Every mouse tracking mode off, one at a time: some terminals take
      // only the first mode of a list.
      "\x1b[?9l\x1b[?1000l\x1b[?1001l\x1b[?1002l\x1b[?1003l"
      "\x1b F"      // 7-bit controls
      "\x1b[0m"     // attributes off
      "\x1b[4l"     // replace mode
      "\x1b[12h"    // no local echo (send/receive mode)
      "\x1b(B\x0f"  // ASCII in G0, and G0 in use
      "\x1b>";      // numeric keypad
  PutBytes(Reset, static_cast<int>(sizeof Reset - 1));
  ForgetColour();
  Scr.Terminal.Known = false;
  Scr.ResetModes = false;
}

void MoveTo(int X, int Y) {
  AnswerDisturbance();
  // Most cells of a frame follow the one written before: no move at all.
  if (Scr.Terminal.Known && Scr.Terminal.X == X && Scr.Terminal.Y == Y) return;
  TCursorPath Path = CursorPath(Scr.Terminal, X, Y);
  PutBytes(Path.Bytes, Path.Length);
  Scr.Terminal = {true, X, Y};
}

// Where the cell (X, Y) of the screen stands in the copy.
size_t ShadowIndex(int X, int Y) {
  return static_cast<size_t>(Y - 1) * static_cast<size_t>(Scr.Width) + static_cast<size_t>(X - 1);
}

const TCell& ShadowAt(int X, int Y) { return Scr.Shadow[ShadowIndex(X, Y)]; }

bool ShowsSomething(TCell Cell) { return Cell.Character != ' ' || Cell.Background != 0; }

int& InkOfRow(int Y) { return Scr.RowInk[static_cast<size_t>(Y - 1)]; }

// The row below the lowest that shows anything: where the way out leaves
// the cursor, handed to the signal guard whenever it changes, for an end
// by a signal.
int RowBelowWhatWasDrawn() { return Scr.Lowest + 1; }

void SetLowest(int Row) {
  if (Row == Scr.Lowest) return;
  Scr.Lowest = Row;
  NoteRowBelowDrawn(RowBelowWhatWasDrawn(), Scr.Height);
}

// Changes a cell of the copy, and with it what each row shows.
void SetCell(int X, int Y, TCell Cell) {
  TCell& Held = Scr.Shadow[ShadowIndex(X, Y)];
  const bool Before = ShowsSomething(Held);
  Held = Cell;
  const bool After = ShowsSomething(Cell);
  if (Before == After) return;
  if (After) {
    ++InkOfRow(Y);
    if (Y > Scr.Lowest) SetLowest(Y);
    return;
  }
  if (--InkOfRow(Y) > 0 || Y != Scr.Lowest) return;
  int Row = Y;
  while (Row > 0 && InkOfRow(Row) == 0) --Row;
  SetLowest(Row);
}

// Every cell of the copy becomes `Blank`.
void FillShadow(TCell Blank) {
  for (TCell& Cell : Scr.Shadow) Cell = Blank;
  const bool Shows = ShowsSomething(Blank);
  for (int& Ink : Scr.RowInk) Ink = Shows ? Scr.Width : 0;
  Scr.Lowest = Shows ? Scr.Height : 0;
  NoteRowBelowDrawn(RowBelowWhatWasDrawn(), Scr.Height);
}

TCell BlankCell() { return {' ', static_cast<uint8_t>(CurrentBackground())}; }

// Gives the terminal the current background colour, unless it has it.
void SendCurrentBackground() { SendBackground(CurrentBackground()); }

bool InWindow(int X, int Y) { return X >= Scr.WinX1 && X <= Scr.WinX2 && Y >= Scr.WinY1 && Y <= Scr.WinY2; }

bool WindowIsScreen() {
  return Scr.WinX1 == 1 && Scr.WinY1 == 1 && Scr.WinX2 == Scr.Width && Scr.WinY2 == Scr.Height;
}

// Sends one character to the terminal at screen cell (X, Y), in the
// background the terminal has been given for it.
void PutCell(int X, int Y, TCell Cell) {
  MoveTo(X, Y);
  PutByte(Cell.Character);
  SetCell(X, Y, Cell);
  // After the last column the terminal's cursor waits to wrap: where it
  // then stands differs between terminals, so it is placed anew.
  if (X == Scr.Width) {
    Scr.Terminal.Known = false;
  } else {
    Scr.Terminal.X = X + 1;
  }
}

// Index on the screen's bottom row scrolls the whole screen up one row
// and fills the new row with the background sent last.
void IndexOnBottomRow() {
  MoveTo(1, Scr.Height);
  constexpr char Index[] = {'\x1b', 'D'};
  PutBytes(Index, static_cast<int>(sizeof Index));
}

// Paints the window's cells from the copy of it, those up to screen column
// `LastX` and row `LastY`, row by row, but for those that are `Skip` when it
// is given. A cell in column `LastX` leaves the terminal's cursor unknown,
// as one in the screen's last column does (see PutCell).
void PaintFromCopy(int LastX, int LastY, const TCell* Skip) {
  for (int Y = Scr.WinY1; Y <= std::min(Scr.WinY2, LastY); ++Y) {
    for (int X = Scr.WinX1; X <= std::min(Scr.WinX2, LastX); ++X) {
      const TCell Cell = ShadowAt(X, Y);
      if (Skip != nullptr && Cell.Character == Skip->Character && Cell.Background == Skip->Background)
        continue;
      SendBackground(Cell.Background);
      PutCell(X, Y, Cell);
      if (X == LastX) Scr.Terminal.Known = false;
    }
  }
}

// Paints every cell of the window from the copy of it.
void PaintWindow() { PaintFromCopy(Scr.Width, Scr.Height, nullptr); }

void ScrollWindow() {
  for (int Y = Scr.WinY1; Y < Scr.WinY2; ++Y)
    for (int X = Scr.WinX1; X <= Scr.WinX2; ++X) SetCell(X, Y, ShadowAt(X, Y + 1));
  for (int X = Scr.WinX1; X <= Scr.WinX2; ++X) SetCell(X, Scr.WinY2, BlankCell());
  SendCurrentBackground();
  if (WindowIsScreen()) {
    IndexOnBottomRow();
    return;
  }
  // A window narrower than the screen is scrolled by painting it anew.
  PaintWindow();
}

// Erases every cell of the terminal's screen in the background sent last.
// The first time by erasing the whole display, which some terminals (tmux,
// whose scroll-on-clear is on by default, and VTE's) keep in their
// scrollback: the shell's lines from before the program stay there. Every
// later clear (each frame of a game, each menu, the one after a
// disturbance) would put a screen of the program's own there each time,
// pushing the user's lines out, so it erases in a way that no terminal
// keeps: from the second row down, then the first row by itself (an erase
// below from the top-left cell is kept by tmux too). That leaves the
// terminal's cursor in the top-left cell, where a frame starts.
void EraseWholeScreen() {
  if (!Scr.ClearedOnce) {
    constexpr char EraseDisplay[] = {'\x1b', '[', '2', 'J'};
    PutBytes(EraseDisplay, static_cast<int>(sizeof EraseDisplay));
    Scr.ClearedOnce = true;
    return;
  }
  constexpr char EraseByRows[] =
      "\x1b[2H\x1b[J"  // row 2, erase below
      "\x1bM"          // Reverse Index: up to row 1
      "\x1b[K";        // erase the row
  // On a screen of one row, where row 2 is row 1 and the erase below would
  // start in the top-left cell: erase below and to the left of the second
  // cell of row 2, then row 1, so that a terminal grown since start is
  // cleared whole too.
  constexpr char EraseOneRow[] =
      "\x1b[2;2H\x1b[J\x1b[1K"  // erase below, then to the left
      "\x1b[H\x1b[K";           // row 1
  if (Scr.Height > 1) {
    PutBytes(EraseByRows, static_cast<int>(sizeof EraseByRows - 1));
  } else {
    PutBytes(EraseOneRow, static_cast<int>(sizeof EraseOneRow - 1));
  }
  Scr.Terminal = {true, 1, 1};
}

// Every cell of the whole screen becomes a space in the current
// background, on the terminal, and in the copy but for the window's cells
// when `KeepWindow`.
void ClearWholeScreen(bool KeepWindow) {
  EraseWholeScreen();
  const TCell Blank = BlankCell();
  if (KeepWindow) {
    for (int Y = 1; Y <= Scr.Height; ++Y)
      for (int X = 1; X <= Scr.Width; ++X)
        if (!InWindow(X, Y)) SetCell(X, Y, Blank);
  } else {
    FillShadow(Blank);
  }
  Scr.ClearWholeScreen = false;
}

// The terminal's size as it reports it, within MaxSide; false when it
// reports none.
bool TerminalSize(int& Width, int& Height) {
  winsize Size{};
  if ((ioctl(Scr.SizeFds[0], TIOCGWINSZ, &Size) != 0 && ioctl(Scr.SizeFds[1], TIOCGWINSZ, &Size) != 0) ||
      Size.ws_col == 0 || Size.ws_row == 0)
    return false;
  Width = std::min<int>(Size.ws_col, MaxSide);
  Height = std::min<int>(Size.ws_row, MaxSide);
  return true;
}

void LineBreak() {
  Scr.CurX = Scr.WinX1;
  if (Scr.CurY < Scr.WinY2) {
    ++Scr.CurY;
  } else {
    ScrollWindow();
  }
}

void PutCharacter(char Character) {
  AnswerDisturbance();
  switch (Character) {
    case '\n': LineBreak(); return;
    case '\r': Scr.CurX = Scr.WinX1; return;
    default: break;
  }
  unsigned char Code = static_cast<unsigned char>(Character);
  if (Code < 32 || Code == 127) return;  // control bytes would move the cursor unseen
  if (Code > 127) Character = '?';       // one cell per character
  if (Scr.CurX > Scr.WinX2) LineBreak();
  SendCurrentBackground();
  PutCell(Scr.CurX, Scr.CurY, {Character, static_cast<uint8_t>(CurrentBackground())});
  ++Scr.CurX;
}

}  // namespace

void ScreenStart(int InputFd, int OutputFd) {
  Scr = TScreen{};
  Scr.SizeFds[0] = OutputFd;
  Scr.SizeFds[1] = InputFd;
  TerminalSize(Scr.Width, Scr.Height);
  Scr.WinX2 = Scr.Width;
  Scr.WinY2 = Scr.Height;
  Scr.Shadow.assign(static_cast<size_t>(Scr.Width) * static_cast<size_t>(Scr.Height), TCell{});
  Scr.RowInk.assign(static_cast<size_t>(Scr.Height), 0);
}

void ScreenLeave() {
  const int Row = RowBelowWhatWasDrawn();
  if (Row <= Scr.Height) {
    MoveTo(1, Row);
  } else {
    SendCurrentBackground();
    IndexOnBottomRow();
  }
  FlushOutput();
}

void RepaintWindow() {
  AnswerDisturbance();
  if (!Scr.ClearWholeScreen) return;
  ResetModesIfNeeded();
  SendCurrentBackground();
  ClearWholeScreen(true);
  // Only the cells that the clear did not make as they are, and only those
  // that the terminal holds now: the size read at start stays the
  // console's, but a cell past the edge of a terminal made smaller since
  // would wrap, and the bottom row's would scroll the rest away.
  int Width = Scr.Width;
  int Height = Scr.Height;
  if (TerminalSize(Width, Height)) {
    Width = std::min(Width, Scr.Width);
    Height = std::min(Height, Scr.Height);
  }
  const TCell Blank = BlankCell();
  PaintFromCopy(Width, Height, &Blank);
  FlushOutput();
}

int ScreenWidth() { return Scr.Width; }
int ScreenHeight() { return Scr.Height; }
int WindowWidth() { return Scr.WinX2 - Scr.WinX1 + 1; }
int WindowHeight() { return Scr.WinY2 - Scr.WinY1 + 1; }

void Window(int X1, int Y1, int X2, int Y2) {
  if (X1 < 1 || Y1 < 1 || X1 > X2 || Y1 > Y2 || X2 > Scr.Width || Y2 > Scr.Height) return;
  Scr.WinX1 = X1;
  Scr.WinY1 = Y1;
  Scr.WinX2 = X2;
  Scr.WinY2 = Y2;
  Scr.CurX = X1;
  Scr.CurY = Y1;
}

void GotoXY(int X, int Y) {
  if (X < 1 || Y < 1 || X > WindowWidth() || Y > WindowHeight()) return;
  Scr.CurX = Scr.WinX1 + X - 1;
  Scr.CurY = Scr.WinY1 + Y - 1;
}

int WhereX() { return std::min(Scr.CurX, Scr.WinX2) - Scr.WinX1 + 1; }
int WhereY() { return Scr.CurY - Scr.WinY1 + 1; }

void ClrScr() {
  AnswerDisturbance();
  ResetModesIfNeeded();
  SendCurrentBackground();
  if (Scr.ClearWholeScreen || WindowIsScreen()) {
    ClearWholeScreen(false);
  } else {
    for (int Y = Scr.WinY1; Y <= Scr.WinY2; ++Y) {
      MoveTo(Scr.WinX1, Y);
      PutCsi(Scr.WinX2 - Scr.WinX1 + 1, -1, 'X');  // erase characters, cursor stays
    }
    for (int Y = Scr.WinY1; Y <= Scr.WinY2; ++Y)
      for (int X = Scr.WinX1; X <= Scr.WinX2; ++X) SetCell(X, Y, BlankCell());
  }
  Scr.CurX = Scr.WinX1;
  Scr.CurY = Scr.WinY1;
  FlushOutput();
}

void WriteChar(char Character) {
  PutCharacter(Character);
  FlushOutput();
}

void WriteText(std::string_view Text) {
  for (char Character : Text) PutCharacter(Character);
  FlushOutput();
}

void WriteNumber(int64_t Number) {
  char Digits[MaxDecimalLength];
  const uint64_t Magnitude = Number < 0 ? 0 - static_cast<uint64_t>(Number) : static_cast<uint64_t>(Number);
  const int Count = FormatDecimal(Digits, Magnitude);
  if (Number < 0) PutCharacter('-');
  for (int I = 0; I < Count; ++I) PutCharacter(Digits[I]);
  FlushOutput();
}

void WriteLn() {
  LineBreak();
  FlushOutput();
}
