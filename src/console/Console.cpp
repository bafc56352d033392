// The console's start and end: each part starts anew, the terminal's
// settings last, and the end undoes them.
#include "console/Console.h"

#include "console/Keyboard.h"
#include "console/LineInput.h"
#include "console/Output.h"
#include "console/Screen.h"
#include "console/TerminalMode.h"

namespace {

bool Active = false;

}  // namespace

void ConsoleInit(int InputFd, int OutputFd) {
  if (Active) ConsoleDone();
  OutputStart(OutputFd);
  // The one step that can fail by raising comes before the terminal is
  // touched, so a failure leaves nothing to undo.
  ScreenStart(InputFd, OutputFd);
  KeyboardStart(InputFd);
  LineInputStart();
  TerminalModeStart(InputFd, OutputFd);
  Active = true;
}

void ConsoleDone() {
  // The settings go back even when the output refuses the last bytes.
  try {
    if (Active) ScreenLeave();
  } catch (...) {
    ConsoleRestore();
    throw;
  }
  ConsoleRestore();
}

void ConsoleRestore() {
  Active = false;
  TerminalModeEnd();
}
