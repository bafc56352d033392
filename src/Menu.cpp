#include "Menu.h"

#include "Errors.h"
#include "console/Console.h"
#include "console/LineInput.h"

namespace {

constexpr const char* MenuLines[] = {
    "Welcome to Dropwright!",
    "What do you want to do?",
    "1) Play",
    "2) Menu again (whatever for)",
    "3) Quit",
    "",
    "Ingame controls:",
    " Left and Right - Moving block",
    " Up - Rotating the block",
    " F1 - Back to menu",
    " F2 - Quit",
};

}  // namespace

TGamestateId DoMenu(int64_t MsTimePassed) {
  (void)MsTimePassed;
  ClrScr();
  for (const char* Text : MenuLines) {
    WriteText(Text);
    WriteLn();
  }
  // The reading's own failures are no choice: a text that is no number,
  // and a number that does not fit UserDecision. Anything else fails the
  // program: an input that cannot be read, an echo that cannot be written
  // would show the menu again and again without waiting, and a programming
  // error must not pass for a typing one.
  uint32_t Number = 0;
  try {
    // Input that has ended would show the menu again and again without
    // waiting: the program ends instead.
    if (!ReadUnsigned(Number)) return StateQuit;
  } catch (const EInOutError& Failure) {
    if (Failure.Failure() != TInOutFailure::InvalidNumber) throw;
    return StateMenu;
  }
  TUInt8 UserDecision;
  try {
    UserDecision = Number;
  } catch (const ERangeError&) {
    return StateMenu;
  }
  SkipLine();
  switch (UserDecision) {
    case 1: return StateGame;
    case 3: return StateQuit;
    default: return StateMenu;
  }
}
