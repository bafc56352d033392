#include "Menu.h"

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
  TUInt8 UserDecision;
  try {
    uint32_t Number;
    // Input that has ended, or can no longer be read, would show the menu
    // again and again without waiting: the program ends instead.
    if (!ReadUnsigned(Number)) return StateQuit;
    UserDecision = Number;
    SkipLine();
  } catch (...) {
    return StateMenu;
  }
  switch (UserDecision) {
    case 1: return StateGame;
    case 3: return StateQuit;
    default: return StateMenu;
  }
}
