#include "support/ScreenReader.h"

extern "C" {
#include <vterm.h>
}

// What differs between the libvterm releases the tests build with (0.1 on
// Debian 12, 0.3 on Debian 13 and later): from 0.2 on, the text of an OSC
// or DCS sequence comes in fragments, and the fallbacks for what the
// terminal does not act on have a type of their own.
#define STRINGS_IN_FRAGMENTS (VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 2)
#if STRINGS_IN_FRAGMENTS
using TFallbacks = VTermStateFallbacks;
#else
using TFallbacks = VTermParserCallbacks;
#endif

#include <cstddef>
#include <stdexcept>

namespace {
// ANSI colour order back to the console's order (1 blue, 4 red).
constexpr int ConsoleColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int ConsoleColourOf(const VTermColor& Colour) {
  if (!VTERM_COLOR_IS_INDEXED(&Colour)) throw std::runtime_error("the terminal holds an RGB colour");
  int Index = Colour.indexed.idx;
  if (Index < 8) return ConsoleColour[Index];
  if (Index < 16) return 8 + ConsoleColour[Index - 8];
  return Index;
}
}  // namespace

// Lives on the heap, so that libvterm's callbacks keep their address when
// the reader moves.
struct ScreenReader::Terminal {
  VTerm* Vt = nullptr;
  VTermScreen* Screen = nullptr;
  // A second parser of the same bytes, for the modes that libvterm keeps
  // no state of: send/receive (local echo).
  VTerm* Modes = nullptr;
  int Width, Height;
  bool Visible = true;
  bool Reversed = false;
  bool EchoesTyping = false;
  int Scrolls = 0;
  std::vector<std::string> Unknown;

  Terminal(int Width, int Height) : Width(Width), Height(Height) {}
  ~Terminal() {
    if (Vt != nullptr) vterm_free(Vt);
    if (Modes != nullptr) vterm_free(Modes);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  VTermScreenCell Cell(int X, int Y) const {
    if (X < 1 || X > Width || Y < 1 || Y > Height) throw std::out_of_range("cell outside the screen");
    VTermScreenCell Result{};
    vterm_screen_get_cell(Screen, VTermPos{Y - 1, X - 1}, &Result);
    return Result;
  }

  // What the terminal has sent for keys since last asked.
  std::string Sent() const {
    std::string Bytes(256, '\0');
    Bytes.resize(vterm_output_read(Vt, Bytes.data(), Bytes.size()));
    return Bytes;
  }

  static Terminal& Of(void* User) { return *static_cast<Terminal*>(User); }

  static int OnTermProp(VTermProp Prop, VTermValue* Value, void* User) {
    if (Prop == VTERM_PROP_CURSORVISIBLE) Of(User).Visible = Value->boolean != 0;
    if (Prop == VTERM_PROP_REVERSE) Of(User).Reversed = Value->boolean != 0;
    return 1;
  }
  // Set mode (SM) and reset mode (RM) of ECMA-48's modes, no private ones:
  // send/receive mode (12) reset makes the terminal show what is typed.
  static int OnModeCsi(const char* Leader, const long Arguments[], int Count, const char* /*Intermediates*/,
                       char Command, void* User) {
    if (Leader != nullptr || (Command != 'h' && Command != 'l')) return 1;
    for (int I = 0; I < Count; ++I)
      if (!CSI_ARG_IS_MISSING(Arguments[I]) && CSI_ARG(Arguments[I]) == 12)
        Of(User).EchoesTyping = Command == 'l';
    return 1;
  }
  static int OnPushLine(int /*Columns*/, const VTermScreenCell* /*Cells*/, void* User) {
    ++Of(User).Scrolls;
    return 1;
  }
  static int OnControl(unsigned char Control, void* User) {
    Of(User).Unknown.push_back("control " + std::to_string(Control));
    return 1;
  }
  static int OnCsi(const char* Leader, const long Arguments[], int Count, const char* Intermediates,
                   char Command, void* User) {
    std::string Text = "CSI ";
    if (Leader != nullptr) Text += Leader;
    for (int I = 0; I < Count; ++I) {
      if (I > 0) Text += ';';
      if (!CSI_ARG_IS_MISSING(Arguments[I])) Text += std::to_string(CSI_ARG(Arguments[I]));
    }
    if (Intermediates != nullptr) Text += Intermediates;
    Of(User).Unknown.push_back(Text + Command);
    return 1;
  }
#if STRINGS_IN_FRAGMENTS
  // A string sequence's text comes in fragments; each whole one is noted
  // as libvterm 0.1 hands it over: "OSC 0;title", "DCS $qm".
  void NoteString(const char* Kind, std::string Introduction, VTermStringFragment Fragment) {
    if (Fragment.initial) Unknown.push_back(Kind + Introduction);
    Unknown.back().append(Fragment.str, Fragment.len);
  }
  static int OnOsc(int Command, VTermStringFragment Fragment, void* User) {
    Of(User).NoteString("OSC ", Command < 0 ? "" : std::to_string(Command) + ";", Fragment);
    return 1;
  }
  static int OnDcs(const char* Command, size_t Length, VTermStringFragment Fragment, void* User) {
    Of(User).NoteString("DCS ", std::string(Command, Length), Fragment);
    return 1;
  }
#else
  static int OnOsc(const char* Command, size_t Length, void* User) {
    Of(User).Unknown.push_back("OSC " + std::string(Command, Length));
    return 1;
  }
  static int OnDcs(const char* Command, size_t Length, void* User) {
    Of(User).Unknown.push_back("DCS " + std::string(Command, Length));
    return 1;
  }
#endif
};

ScreenReader::ScreenReader(int Width, int Height) : Term(std::make_unique<Terminal>(Width, Height)) {
  Term->Vt = vterm_new(Height, Width);
  if (Term->Vt == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(Term->Vt, 1);
  Term->Screen = vterm_obtain_screen(Term->Vt);
  // Every callback left out stays null, in each release's layout.
  static const VTermScreenCallbacks Callbacks = [] {
    VTermScreenCallbacks Set{};
    Set.settermprop = Terminal::OnTermProp;
    Set.sb_pushline = Terminal::OnPushLine;
    return Set;
  }();
  static const TFallbacks Fallbacks = [] {
    TFallbacks Set{};
    Set.control = Terminal::OnControl;
    Set.csi = Terminal::OnCsi;
    Set.osc = Terminal::OnOsc;
    Set.dcs = Terminal::OnDcs;
    return Set;
  }();
  vterm_screen_set_callbacks(Term->Screen, &Callbacks, Term.get());
  vterm_screen_set_unrecognised_fallbacks(Term->Screen, &Fallbacks, Term.get());
  vterm_screen_reset(Term->Screen, 1);
  Term->Modes = vterm_new(Height, Width);
  if (Term->Modes == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(Term->Modes, 1);
  static const VTermParserCallbacks ModeCallbacks = [] {
    VTermParserCallbacks Set{};
    Set.csi = Terminal::OnModeCsi;
    return Set;
  }();
  vterm_parser_set_callbacks(Term->Modes, &ModeCallbacks, Term.get());
}

ScreenReader::~ScreenReader() = default;
ScreenReader::ScreenReader(ScreenReader&&) noexcept = default;
ScreenReader& ScreenReader::operator=(ScreenReader&&) noexcept = default;

void ScreenReader::Feed(std::string_view Bytes) {
  // In pieces: libvterm keeps the code points of the text of one write on
  // the stack, which some megabytes overflow (the output of a console that
  // floods the terminal). Its parser takes a sequence split across writes.
  constexpr std::size_t Piece = std::size_t{1} << 16;
  for (std::size_t At = 0; At < Bytes.size(); At += Piece) {
    const std::string_view Part = Bytes.substr(At, Piece);
    vterm_input_write(Term->Vt, Part.data(), Part.size());
    vterm_input_write(Term->Modes, Part.data(), Part.size());
  }
  vterm_screen_flush_damage(Term->Screen);
}

char ScreenReader::At(int X, int Y) const {
  uint32_t Character = Term->Cell(X, Y).chars[0];
  if (Character == 0) return ' ';
  return Character < 128 ? static_cast<char>(Character) : '\0';
}

int ScreenReader::Background(int X, int Y) const {
  VTermScreenCell Cell = Term->Cell(X, Y);
  return VTERM_COLOR_IS_DEFAULT_BG(&Cell.bg) ? 0 : ConsoleColourOf(Cell.bg);
}

int ScreenReader::Foreground(int X, int Y) const {
  VTermScreenCell Cell = Term->Cell(X, Y);
  return VTERM_COLOR_IS_DEFAULT_FG(&Cell.fg) ? DefaultColour : ConsoleColourOf(Cell.fg);
}

std::string ScreenReader::Attributes(int X, int Y) const {
  const VTermScreenCellAttrs Attrs = Term->Cell(X, Y).attrs;
  std::string Words;
  auto Add = [&](bool Set, const char* Word) {
    if (!Set) return;
    if (!Words.empty()) Words += ' ';
    Words += Word;
  };
  Add(Attrs.bold != 0, "bold");
  Add(Attrs.underline != 0, "underline");
  Add(Attrs.italic != 0, "italic");
  Add(Attrs.blink != 0, "blink");
  Add(Attrs.reverse != 0, "reverse");
  Add(Attrs.strike != 0, "strike");
  return Words;
}

std::string ScreenReader::KeypadSends(char Key) {
  VTermKey Code = VTERM_KEY_KP_ENTER;
  if (Key >= '0' && Key <= '9') {
    Code = static_cast<VTermKey>(VTERM_KEY_KP_0 + (Key - '0'));
  } else if (Key != '\r') {
    throw std::invalid_argument("no such keypad key");
  }
  vterm_keyboard_key(Term->Vt, Code, VTERM_MOD_NONE);
  return Term->Sent();
}

std::string ScreenReader::LeftSends() {
  vterm_keyboard_key(Term->Vt, VTERM_KEY_LEFT, VTERM_MOD_NONE);
  return Term->Sent();
}

bool ScreenReader::ScreenReversed() const { return Term->Reversed; }

bool ScreenReader::EchoesTyping() const { return Term->EchoesTyping; }

std::string ScreenReader::Row(int Y) const { return Text(1, Term->Width, Y); }

std::string ScreenReader::Text(int X1, int X2, int Y) const {
  std::string Result;
  for (int X = X1; X <= X2; ++X) Result += At(X, Y);
  return Result;
}

int ScreenReader::CursorX() const {
  VTermPos Position{};
  vterm_state_get_cursorpos(vterm_obtain_state(Term->Vt), &Position);
  return Position.col + 1;
}

int ScreenReader::CursorY() const {
  VTermPos Position{};
  vterm_state_get_cursorpos(vterm_obtain_state(Term->Vt), &Position);
  return Position.row + 1;
}

bool ScreenReader::CursorVisible() const { return Term->Visible; }

const std::vector<std::string>& ScreenReader::Unknown() const { return Term->Unknown; }

int ScreenReader::Scrolls() const { return Term->Scrolls; }
