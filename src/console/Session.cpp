// The console's start and end: each part starts anew, the terminal's
// settings last, and the end undoes them. The top of the console: it calls
// every part, and no part calls it.
#include "console/Session.h"

#include "Errors.h"
#include "console/KeyboardInternal.h"
#include "console/LineInputInternal.h"
#include "console/OutputInternal.h"
#include "console/ScreenInternal.h"
#include "console/SignalGuard.h"
#include "console/TerminalMode.h"

namespace {

bool Active = false;

}  // namespace

void ConsoleInit(int InputFd, int OutputFd) {
  if (Active) ConsoleDone();
  OutputStart(OutputFd);
  // The steps that can fail by raising (no memory for the screen's copy,
  // an input open only for writing) come before the terminal is touched,
  // so a failure leaves nothing to undo.
  ScreenStart(InputFd, OutputFd);
  KeyboardStart(InputFd);
  LineInputStart();
  // The guard comes before the change, so that a signal at any moment
  // after it finds the settings to put back; when the terminal refuses
  // them, nothing is guarded.
  if (TerminalModeStart(InputFd, OutputFd)) {
    SignalGuardStart(OutputFd);
    if (!TerminalModeTakeOver()) SignalGuardEnd();
  }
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

void ConsoleLeaveCursorBelow() {
  try {
    if (Active) ScreenLeave();
  } catch (const EInOutError&) {
    // The output is gone: the report goes to standard error instead.
  }
}

void ConsoleRestore() {
  Active = false;
  SignalGuardEnd();
  KeyboardEnd();
}
