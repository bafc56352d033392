// The entry point: takes over the terminal, runs the main loop (MainLoop.h)
// and ends with status 0, or 217 after a failure that nothing caught.
#include <unistd.h>

#include <exception>
#include <new>

#include "Errors.h"
#include "MainLoop.h"
#include "Types.h"
#include "console/Clock.h"
#include "console/Console.h"
#include "console/Random.h"

namespace {

// The text window's right and bottom edges, screen column and row: granted
// only on a terminal of at least 70 columns and 70 rows, so that on the
// usual terminal the whole screen stays the window.
constexpr int WindowRight = 70;
constexpr int WindowBottom = 70;

constexpr int UncaughtFailureStatus = 217;

int Fail(const Exception* Failure, const char* Kind, const char* Message) {
  ConsoleLeaveCursorBelow();  // the report starts on a row of its own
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
    Window(WindowX, WindowY, WindowRight, WindowBottom);
    Run();
    ConsoleDone();
  } catch (const Exception& Failure) {
    return Fail(&Failure, Failure.Kind(), Failure.Message());
  } catch (const std::bad_alloc&) {
    return Fail(nullptr, "EOutOfMemory", "Out of memory");
  } catch (const std::exception& Failure) {
    return Fail(nullptr, "Exception", Failure.what());
  } catch (...) {
    return Fail(nullptr, "Exception", "Unknown failure");
  }
  return 0;
}
