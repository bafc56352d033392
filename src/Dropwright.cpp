// The entry point: takes over the terminal, runs the main loop between the
// menu and the game, and ends with status 0, or 217 after a failure that
// nothing caught.
#include <unistd.h>

#include <exception>
#include <new>

#include "Errors.h"
#include "Game.h"
#include "Menu.h"
#include "Types.h"
#include "console/Clock.h"
#include "console/Console.h"
#include "console/Random.h"

namespace {

constexpr int UncaughtFailureStatus = 217;

/// Reacts to a change of the top-level state: entering StateGame builds a
/// fresh game in place of the old one. Returns `Next`.
TGamestateId ChangeGameState(TGamestateId Current, TGamestateId Next, TGameState& InGame) {
  (void)Current;
  if (Next == StateGame) InGame = EnterGame();
  return Next;
}

/// The main loop: one pass runs the menu or one game step with the
/// milliseconds since the previous pass, until the state is StateQuit.
void Run() {
  TGameState _GameState;
  int64_t _TimeLastFrame = ClockMilliseconds();
  TGamestateId _CurrentGameState = StateMenu;
  TGamestateId _NextGameState = StateMenu;
  while (_CurrentGameState != StateQuit) {
    const int64_t _TimeThisFrame = ClockMilliseconds();
    const int64_t _TimeFrame = CheckedSub(_TimeThisFrame, _TimeLastFrame);
    if (_CurrentGameState == StateMenu) {
      _NextGameState = DoMenu(_TimeFrame);
    } else if (_CurrentGameState == StateGame) {
      _NextGameState = DoGame(_TimeFrame, _GameState);
    }
    if (_NextGameState != _CurrentGameState) {
      ChangeGameState(_CurrentGameState, _NextGameState, _GameState);
      _CurrentGameState = _NextGameState;
    }
    _TimeLastFrame = _TimeThisFrame;
  }
}

int Fail(const Exception* Failure, const char* Kind, const char* Message) {
  ReportUncaughtFailure(Failure, Kind, Message);
  ConsoleRestore();
  return UncaughtFailureStatus;
}

}  // namespace

int main() {
  try {
    ConsoleInit(STDIN_FILENO, STDOUT_FILENO);
    RandomSeed(static_cast<uint64_t>(ClockSeconds()));
    CursorOff();
    ClrScr();
    Window(WindowX, WindowY, 70, 70);
    Run();
  } catch (const Exception& Failure) {
    return Fail(&Failure, Failure.Kind(), Failure.Message());
  } catch (const std::bad_alloc&) {
    return Fail(nullptr, "EOutOfMemory", "Out of memory");
  } catch (const std::exception& Failure) {
    return Fail(nullptr, "Exception", Failure.what());
  } catch (...) {
    return Fail(nullptr, "Exception", "Unknown failure");
  }
  ConsoleDone();
  return 0;
}
