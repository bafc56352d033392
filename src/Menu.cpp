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
  // Every failure of reading the choice is no choice, and shows the menu
  // again: a text that is no number (the rest of its line is read next),
  // a number that does not fit UserDecision, and any other failure of the
  // reading, such as the memory running out on a long line (what is held
  // of the line is dropped, and the rest of it is read next). Only an
  // input that cannot be read and an echo that cannot be written end the
  // program: they would show the menu again and again without waiting.
  uint32_t Number = 0;
  try {
    // Input that has ended would show the menu again and again without
    // waiting: the program ends instead.
    if (!ReadUnsigned(Number)) return StateQuit;
  } catch (const EInOutError& Failure) {
    if (Failure.Failure() != TInOutFailure::InvalidNumber) throw;
    return StateMenu;
  } catch (...) {
    DropHeldLine();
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
