#include "console/Console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "console/ConsoleInternal.h"
#include "console/KeyDecoder.h"

namespace {

constexpr int DefaultWidth = 80;
constexpr int DefaultHeight = 25;
constexpr int MaxSide = 1000;  // larger reports are taken as this many cells
constexpr int InputBufferSize = 256;
constexpr int OutputBufferSize = 4096;

struct TCell {
  char Character = ' ';
  uint8_t Background = 0;
};

struct TQueuedKey {
  bool Extended;
  uint8_t Code;
};

struct TConsoleState {
  int InputFd = 0;
  int OutputFd = 1;
  bool InputTerminal = false;
  bool Active = false;
  bool SettingsSaved = false;
  termios SavedSettings{};

  int Width = DefaultWidth;
  int Height = DefaultHeight;
  int WinX1 = 1, WinY1 = 1, WinX2 = DefaultWidth, WinY2 = DefaultHeight;
  // The cursor in screen cells. CurX may stand one past the window's right
  // column after a write there; the next character then wraps.
  int CurX = 1, CurY = 1;
  // Where the terminal's own cursor is, when we know it.
  bool PhysKnown = false;
  int PhysX = 1, PhysY = 1;

  int Background = 0;
  int SentBackground = -1;  // -1: no colour sent yet
  // What the window shows, kept so that a window narrower than the screen
  // can be scrolled by repainting it.
  std::vector<TCell> Shadow;

  uint8_t Input[InputBufferSize];
  int InputLength = 0;
  bool InputEnded = false;
  int64_t IncompleteSince = -1;  // ms at which an unfinished sequence began to wait
  bool InSequenceTail = false;   // the rest of an over-long sequence is still to drop

  TQueuedKey Keys[KeyQueueSize];
  int KeyHead = 0;
  int KeyCount = 0;
  bool SecondPending = false;  // the code of an extended key is still to read
  uint8_t SecondCode = 0;

  char Output[OutputBufferSize];
  int OutputLength = 0;
};

TConsoleState Con;

int64_t MonotonicMs() {
  timespec Now{};
  // The monotonic clock cannot fail on Linux; were it to, every reading
  // would be 0, and an unfinished sequence would wait for the next byte.
  if (clock_gettime(CLOCK_MONOTONIC, &Now) != 0) return 0;
  return static_cast<int64_t>(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
}

// ---- Output -------------------------------------------------------------

void WriteAll(const char* Bytes, int Length) {
  int Stalls = 0;
  while (Length > 0) {
    ssize_t Written = write(Con.OutputFd, Bytes, static_cast<size_t>(Length));
    if (Written > 0) {
      Bytes += Written;
      Length -= static_cast<int>(Written);
      continue;
    }
    if (Written < 0 && errno == EINTR) continue;
    if (Written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Stalls++ < 10) {
      pollfd Wait{Con.OutputFd, POLLOUT, 0};
      poll(&Wait, 1, 100);
      continue;
    }
    return;  // the terminal is gone or refuses: writes are not reported
  }
}

void Flush() {
  if (Con.OutputLength > 0) WriteAll(Con.Output, Con.OutputLength);
  Con.OutputLength = 0;
}

void Put(const char* Bytes, int Length) {
  if (Con.OutputLength + Length > OutputBufferSize) Flush();
  std::memcpy(Con.Output + Con.OutputLength, Bytes, static_cast<size_t>(Length));
  Con.OutputLength += Length;
}

void Put(char Byte) { Put(&Byte, 1); }

// "ESC [" followed by up to two numbers and a final letter.
void PutCsi(int A, int B, char Final) {
  char Text[32];
  int Length = 0;
  Text[Length++] = '\x1b';
  Text[Length++] = '[';
  auto Number = [&](int Value) {
    char Digits[12];
    int Count = 0;
    do {
      Digits[Count++] = static_cast<char>('0' + Value % 10);
      Value /= 10;
    } while (Value > 0);
    while (Count > 0) Text[Length++] = Digits[--Count];
  };
  if (A >= 0) Number(A);
  if (B >= 0) {
    Text[Length++] = ';';
    Number(B);
  }
  Text[Length++] = Final;
  Put(Text, Length);
}

// The console's colour numbers follow the PC order (1 blue, 4 red); the
// terminal's follow ANSI order (1 red, 4 blue).
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void SendColour() {
  if (Con.SentBackground == Con.Background) return;
  if (Con.SentBackground < 0) {
    // The first colour also fixes the foreground at light grey, which all
    // text uses, whatever the terminal's own default is.
    PutCsi(37, 40 + AnsiColour[Con.Background], 'm');
  } else {
    PutCsi(40 + AnsiColour[Con.Background], -1, 'm');
  }
  Con.SentBackground = Con.Background;
}

// ---- Cursor movement ------------------------------------------------------
// Each placement is sent as the shortest of the sequences that reach the
// cell from where the terminal's cursor stands: nothing when it is there,
// else an absolute move, relative moves, or a carriage return first. The
// cursor is only ever moved inside the screen, so Index (ESC D) and Reverse
// Index (ESC M) never scroll.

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

void PutVertical(int Rows) {
  int Count = Rows < 0 ? -Rows : Rows;
  if (Count == 0) return;
  if (2 * Count <= CsiStepLength(Count)) {
    for (int I = 0; I < Count; ++I)
      Put(Rows > 0 ? "\x1b"
                     "D"
                   : "\x1b"
                     "M",
          2);
  } else {
    PutCsi(Count == 1 ? -1 : Count, -1, Rows > 0 ? 'B' : 'A');
  }
}

void PutHorizontal(int Columns) {
  int Count = Columns < 0 ? -Columns : Columns;
  if (Count == 0) return;
  if (Columns < 0 && Count <= CsiStepLength(Count)) {
    for (int I = 0; I < Count; ++I) Put('\b');
  } else {
    PutCsi(Count == 1 ? -1 : Count, -1, Columns > 0 ? 'C' : 'D');
  }
}

void MoveTo(int X, int Y) {
  if (Con.PhysKnown && Con.PhysX == X && Con.PhysY == Y) return;
  enum { Absolute, Relative, FromLeftEdge } Way = Absolute;
  int Best = AbsoluteLength(X, Y);
  if (Con.PhysKnown) {
    int RelativeLength = VerticalLength(Y - Con.PhysY) + HorizontalLength(X - Con.PhysX);
    if (RelativeLength < Best) {
      Best = RelativeLength;
      Way = Relative;
    }
    int FromLeft = 1 + VerticalLength(Y - Con.PhysY) + HorizontalLength(X - 1);
    if (FromLeft < Best) Way = FromLeftEdge;
  }
  switch (Way) {
    case Absolute:
      if (X == 1) {
        PutCsi(Y == 1 ? -1 : Y, -1, 'H');
      } else {
        PutCsi(Y, X, 'H');
      }
      break;
    case Relative:
      PutVertical(Y - Con.PhysY);
      PutHorizontal(X - Con.PhysX);
      break;
    case FromLeftEdge:
      Put('\r');
      PutVertical(Y - Con.PhysY);
      PutHorizontal(X - 1);
      break;
  }
  Con.PhysKnown = true;
  Con.PhysX = X;
  Con.PhysY = Y;
}

TCell& ShadowAt(int X, int Y) {
  return Con.Shadow[static_cast<size_t>(Y - 1) * static_cast<size_t>(Con.Width) + static_cast<size_t>(X - 1)];
}

bool WindowIsScreen() {
  return Con.WinX1 == 1 && Con.WinY1 == 1 && Con.WinX2 == Con.Width && Con.WinY2 == Con.Height;
}

// Sends one character to the terminal at screen cell (X, Y).
void PutCell(int X, int Y, char Character) {
  MoveTo(X, Y);
  Put(Character);
  ShadowAt(X, Y) = {Character, static_cast<uint8_t>(Con.Background)};
  // After the last column the terminal's cursor waits to wrap: where it
  // then stands differs between terminals, so it is placed anew.
  if (X == Con.Width) {
    Con.PhysKnown = false;
  } else {
    Con.PhysX = X + 1;
  }
}

void ScrollWindow() {
  for (int Y = Con.WinY1; Y < Con.WinY2; ++Y)
    for (int X = Con.WinX1; X <= Con.WinX2; ++X) ShadowAt(X, Y) = ShadowAt(X, Y + 1);
  for (int X = Con.WinX1; X <= Con.WinX2; ++X)
    ShadowAt(X, Con.WinY2) = {' ', static_cast<uint8_t>(Con.Background)};
  SendColour();
  if (WindowIsScreen()) {
    // Index on the bottom row scrolls the whole screen and fills the new
    // row with the current background.
    MoveTo(1, Con.Height);
    Put("\x1b"
        "D",
        2);
    return;
  }
  // A window narrower than the screen is scrolled by painting it anew.
  int Keep = Con.Background;
  for (int Y = Con.WinY1; Y <= Con.WinY2; ++Y) {
    for (int X = Con.WinX1; X <= Con.WinX2; ++X) {
      TCell Cell = ShadowAt(X, Y);
      Con.Background = Cell.Background;
      SendColour();
      PutCell(X, Y, Cell.Character);
    }
  }
  Con.Background = Keep;
}

void LineBreak() {
  Con.CurX = Con.WinX1;
  if (Con.CurY < Con.WinY2) {
    ++Con.CurY;
  } else {
    ScrollWindow();
  }
}

void PutCharacter(char Character) {
  switch (Character) {
    case '\n': LineBreak(); return;
    case '\r': Con.CurX = Con.WinX1; return;
    default: break;
  }
  unsigned char Code = static_cast<unsigned char>(Character);
  if (Code < 32 || Code == 127) return;  // control bytes would move the cursor unseen
  if (Code > 127) Character = '?';       // one cell per character
  if (Con.CurX > Con.WinX2) LineBreak();
  SendColour();
  PutCell(Con.CurX, Con.CurY, Character);
  ++Con.CurX;
}

// ---- Input --------------------------------------------------------------

void PushKey(bool Extended, uint8_t Code) {
  int Tail = (Con.KeyHead + Con.KeyCount) % KeyQueueSize;
  Con.Keys[Tail] = {Extended, Code};
  ++Con.KeyCount;
}

void DropInput(int Count) {
  std::memmove(Con.Input, Con.Input + Count, static_cast<size_t>(Con.InputLength - Count));
  Con.InputLength -= Count;
  Con.IncompleteSince = -1;
}

// Drops what waits of an over-long sequence's rest.
void DropSequenceTail() {
  bool Ended = false;
  DropInput(static_cast<int>(SequenceTailLength(Con.Input, static_cast<size_t>(Con.InputLength), Ended)));
  Con.InSequenceTail = !Ended;
}

// Decodes waiting bytes into keys while the queue has room.
void DecodeInput() {
  if (Con.InSequenceTail) DropSequenceTail();
  while (Con.InputLength > 0 && Con.KeyCount < KeyQueueSize) {
    TDecodedKey Key = DecodeKey(Con.Input, static_cast<size_t>(Con.InputLength), Con.InputEnded);
    if (Key.Status == TDecodeStatus::NeedMore) {
      int64_t Now = MonotonicMs();
      if (Con.IncompleteSince < 0) Con.IncompleteSince = Now;
      if (Now - Con.IncompleteSince < EscapeWaitMs) return;
      Key = DecodeKey(Con.Input, static_cast<size_t>(Con.InputLength), true);
    }
    DropInput(static_cast<int>(Key.Used));
    if (Key.Status == TDecodeStatus::Key) PushKey(Key.Extended, Key.Code);
    if (Key.Unfinished) DropSequenceTail();
  }
}

// Reads what the input holds, after a poll said it would not block.
void ReadInput() {
  if (Con.InputLength >= InputBufferSize) return;
  ssize_t Count =
      read(Con.InputFd, Con.Input + Con.InputLength, static_cast<size_t>(InputBufferSize - Con.InputLength));
  if (Count > 0) {
    Con.InputLength += static_cast<int>(Count);
  } else if (Count == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    Con.InputEnded = true;  // end of input, or input that can no longer be read
  }
}

// Waits up to `TimeoutMs` (-1: without limit) for input, and reads it.
void PollInput(int TimeoutMs) {
  if (Con.InputEnded || Con.InputLength >= InputBufferSize) return;
  pollfd Wait{Con.InputFd, POLLIN, 0};
  int Ready = poll(&Wait, 1, TimeoutMs);
  if (Ready > 0) {
    if ((Wait.revents & POLLNVAL) != 0) {
      Con.InputEnded = true;
    } else {
      ReadInput();
    }
  } else if (Ready < 0 && errno != EINTR && errno != EAGAIN) {
    Con.InputEnded = true;
  }
}

bool KeyWaits() { return Con.SecondPending || Con.KeyCount > 0; }

// ---- Terminal settings and signals ---------------------------------------

// The signals that may end the program from outside while the keyboard is
// raw. Each first puts back the terminal settings found at start, then ends
// the program as it would have ended without the console.
constexpr int GuardedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int GuardedSignalCount = static_cast<int>(std::size(GuardedSignals));

// What the signal handler reads: written only while no handler of ours is
// installed, so the handler never sees it half written.
struct TSignalGuard {
  int Fd = -1;
  termios Settings{};
  bool Installed[GuardedSignalCount] = {};
  struct sigaction Found[GuardedSignalCount] = {};
};

TSignalGuard Guard;

// Async-signal-safe: tcsetattr, raise and _exit only. SA_RESETHAND has
// already put back the default action, and the signal stays blocked while
// the handler runs, so the raised signal ends the program the moment the
// handler returns, and the parent sees death by that signal.
void RestoreSettingsAndResignal(int Signal) {
  while (tcsetattr(Guard.Fd, TCSANOW, &Guard.Settings) != 0 && errno == EINTR) {
  }
  // Nothing else can be done here when the terminal refuses: ending the
  // program matters more.
  if (raise(Signal) != 0) _exit(128 + Signal);
}

void InstallSignalGuard(int Fd, const termios& Settings) {
  Guard.Fd = Fd;
  Guard.Settings = Settings;
  struct sigaction Action {};
  Action.sa_handler = RestoreSettingsAndResignal;
  Action.sa_flags = SA_RESETHAND;
  sigemptyset(&Action.sa_mask);
  for (int Signal : GuardedSignals) sigaddset(&Action.sa_mask, Signal);
  for (int I = 0; I < GuardedSignalCount; ++I) {
    struct sigaction Found {};
    if (sigaction(GuardedSignals[I], nullptr, &Found) != 0) continue;
    // A signal ignored when the program started (nohup, a background job)
    // stays ignored.
    if (Found.sa_handler == SIG_IGN) continue;
    Guard.Found[I] = Found;
    Guard.Installed[I] = sigaction(GuardedSignals[I], &Action, nullptr) == 0;
  }
}

// Puts back what each guarded signal did before InstallSignalGuard. A
// handler that cannot be removed stays, which is harmless: it restores the
// settings that the terminal has by then anyway.
void RemoveSignalGuard() {
  for (int I = 0; I < GuardedSignalCount; ++I) {
    if (Guard.Installed[I] && sigaction(GuardedSignals[I], &Guard.Found[I], nullptr) == 0)
      Guard.Installed[I] = false;
  }
}

bool SetTerminalSettings(int Fd, const termios& Settings) {
  for (;;) {
    if (tcsetattr(Fd, TCSADRAIN, &Settings) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void ConsoleInit(int InputFd, int OutputFd) {
  if (Con.Active) ConsoleDone();
  Con = TConsoleState{};
  Con.InputFd = InputFd;
  Con.OutputFd = OutputFd;
  // A reader that went away must not end the program: writes to it fail
  // quietly instead. It can be refused only for a bad signal number, so
  // the result is not acted on.
  static_cast<void>(signal(SIGPIPE, SIG_IGN));

  winsize Size{};
  if ((ioctl(OutputFd, TIOCGWINSZ, &Size) == 0 || ioctl(InputFd, TIOCGWINSZ, &Size) == 0) &&
      Size.ws_col > 0 && Size.ws_row > 0) {
    Con.Width = std::min<int>(Size.ws_col, MaxSide);
    Con.Height = std::min<int>(Size.ws_row, MaxSide);
  }
  Con.WinX2 = Con.Width;
  Con.WinY2 = Con.Height;
  // The one step that can fail by raising comes before the terminal is
  // touched, so a failure leaves nothing to undo.
  Con.Shadow.assign(static_cast<size_t>(Con.Width) * static_cast<size_t>(Con.Height), TCell{});

  // The keyboard goes raw last. The guard comes first, so that a signal at
  // any moment after the change finds the settings to put back.
  Con.InputTerminal = isatty(InputFd) == 1;
  if (Con.InputTerminal && tcgetattr(InputFd, &Con.SavedSettings) == 0) {
    InstallSignalGuard(InputFd, Con.SavedSettings);
    termios Raw = Con.SavedSettings;
    Raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    Raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    Raw.c_cflag |= CS8;
    Raw.c_cc[VMIN] = 1;
    Raw.c_cc[VTIME] = 0;
    // tcsetattr fails only when it changed nothing: then there is nothing
    // to put back and nothing to guard, and the keyboard stays as it was.
    Con.SettingsSaved = SetTerminalSettings(InputFd, Raw);
    if (!Con.SettingsSaved) RemoveSignalGuard();
  }
  Con.Active = true;
}

void ConsoleDone() {
  if (Con.Active) {
    MoveTo(std::min(Con.CurX, Con.Width), Con.CurY);
    Flush();
  }
  ConsoleRestore();
}

void ConsoleRestore() {
  Con.Active = false;
  // The settings go back before the guard goes: a signal in between finds
  // them restored already and only ends the program. A terminal that
  // refuses them has gone away (hung up), and nothing is left to restore.
  if (Con.SettingsSaved) SetTerminalSettings(Con.InputFd, Con.SavedSettings);
  Con.SettingsSaved = false;
  RemoveSignalGuard();
}

int ScreenWidth() { return Con.Width; }
int ScreenHeight() { return Con.Height; }
int WindowWidth() { return Con.WinX2 - Con.WinX1 + 1; }
int WindowHeight() { return Con.WinY2 - Con.WinY1 + 1; }

void Window(int X1, int Y1, int X2, int Y2) {
  if (X1 < 1 || Y1 < 1 || X1 > X2 || Y1 > Y2 || X2 > Con.Width || Y2 > Con.Height) return;
  Con.WinX1 = X1;
  Con.WinY1 = Y1;
  Con.WinX2 = X2;
  Con.WinY2 = Y2;
  Con.CurX = X1;
  Con.CurY = Y1;
}

void GotoXY(int X, int Y) {
  if (X < 1 || Y < 1 || X > WindowWidth() || Y > WindowHeight()) return;
  Con.CurX = Con.WinX1 + X - 1;
  Con.CurY = Con.WinY1 + Y - 1;
}

int WhereX() { return std::min(Con.CurX, Con.WinX2) - Con.WinX1 + 1; }
int WhereY() { return Con.CurY - Con.WinY1 + 1; }

void ClrScr() {
  SendColour();
  if (WindowIsScreen()) {
    Put("\x1b[2J", 4);
  } else {
    for (int Y = Con.WinY1; Y <= Con.WinY2; ++Y) {
      MoveTo(Con.WinX1, Y);
      PutCsi(Con.WinX2 - Con.WinX1 + 1, -1, 'X');  // erase characters, cursor stays
    }
  }
  for (int Y = Con.WinY1; Y <= Con.WinY2; ++Y)
    for (int X = Con.WinX1; X <= Con.WinX2; ++X) ShadowAt(X, Y) = {' ', static_cast<uint8_t>(Con.Background)};
  Con.CurX = Con.WinX1;
  Con.CurY = Con.WinY1;
  Flush();
}

void TextBackground(int Colour) { Con.Background = Colour & 7; }

void CursorOff() {
  Put("\x1b[?25l", 6);
  Flush();
}

void WriteChar(char Character) {
  PutCharacter(Character);
  Flush();
}

void WriteText(std::string_view Text) {
  for (char Character : Text) PutCharacter(Character);
  Flush();
}

void WriteNumber(int64_t Number) {
  char Digits[24];
  int Count = 0;
  uint64_t Magnitude = Number < 0 ? 0 - static_cast<uint64_t>(Number) : static_cast<uint64_t>(Number);
  do {
    Digits[Count++] = static_cast<char>('0' + Magnitude % 10);
    Magnitude /= 10;
  } while (Magnitude > 0);
  if (Number < 0) PutCharacter('-');
  while (Count > 0) PutCharacter(Digits[--Count]);
  Flush();
}

void WriteLn() {
  LineBreak();
  Flush();
}

bool KeyPressed() {
  if (KeyWaits()) return true;
  DecodeInput();
  if (KeyWaits()) return true;
  PollInput(0);
  DecodeInput();
  return KeyWaits();
}

bool WaitForKey() {
  for (;;) {
    if (KeyPressed()) return true;
    if (Con.InputEnded && Con.InputLength == 0) return false;
    int Timeout = -1;
    if (Con.IncompleteSince >= 0)
      Timeout =
          static_cast<int>(std::max<int64_t>(0, EscapeWaitMs - (MonotonicMs() - Con.IncompleteSince)) + 1);
    if (Con.InputEnded) continue;  // the last bytes decode as final on the next pass
    PollInput(Timeout);
  }
}

char ReadKey() {
  if (Con.SecondPending) {
    Con.SecondPending = false;
    return static_cast<char>(Con.SecondCode);
  }
  if (!WaitForKey()) return 26;  // end of input reads as Ctrl+Z
  TQueuedKey Key = Con.Keys[Con.KeyHead];
  Con.KeyHead = (Con.KeyHead + 1) % KeyQueueSize;
  --Con.KeyCount;
  if (!Key.Extended) return static_cast<char>(Key.Code);
  Con.SecondPending = true;
  Con.SecondCode = Key.Code;
  return 0;
}

bool ReadInputByte(uint8_t& Byte) {
  // Keys decoded already came before the bytes that wait.
  if (Con.SecondPending) ReadKey();
  while (Con.KeyCount > 0) {
    char Key = ReadKey();
    if (Key == 0) {
      ReadKey();
      continue;
    }
    Byte = static_cast<uint8_t>(Key);
    return true;
  }
  // From here on the bytes are taken as they are, sequences or not.
  Con.InSequenceTail = false;
  while (Con.InputLength == 0) {
    if (Con.InputEnded) return false;
    PollInput(-1);
  }
  Byte = Con.Input[0];
  DropInput(1);
  return true;
}

bool InputIsTerminal() { return Con.InputTerminal; }

int WaitingKeyCount() { return Con.KeyCount; }
