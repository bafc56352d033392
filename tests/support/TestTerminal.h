// Points the console at pipes or at a pseudo-terminal, so that tests can
// type bytes into it and read what it sends.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <thread>

/// The test's ends of the console's input and output. A thread reads the
/// console's output as it arrives and keeps it until Drain, so that a test
/// that reads late never leaves the console blocked on a full terminal.
struct TestTerminal {
  int KeyboardFd = -1;  // bytes written here are the console's input
  int ScreenFd = -1;    // what the console writes can be read here
  int ConsoleInFd = -1;
  int ConsoleOutFd = -1;

  TestTerminal() = default;
  TestTerminal(const TestTerminal&) = delete;
  TestTerminal& operator=(const TestTerminal&) = delete;
  ~TestTerminal();
  /// Sends bytes to the console's input.
  void Type(std::string_view Bytes) const;
  /// Ends the console's input.
  void CloseKeyboard();
  /// Everything the console wrote since the last call.
  std::string Drain();
  /// Like Drain, once what the console wrote holds `Part`, or 2 s
  /// (ScaledMs) have passed: for a test's second thread that waits on the
  /// console.
  std::string DrainUntil(std::string_view Part);
  /// Starts the thread that reads ScreenFd; the Open functions call it.
  void StartReading();

private:
  // Moves what ScreenFd holds now into Output. Requires Lock held.
  void ReadAvailable();
  void StopReading();

  std::mutex Lock;
  std::string Output;
  bool ScreenEnded = false;
  int StopFds[2] = {-1, -1};  // a byte on StopFds[1] ends the reader
  std::thread Reader;
};

/// A console on two pipes: no terminal, a screen of 80 x 25. The console is
/// initialised on them.
void OpenPipeConsole(TestTerminal& Terminal);

/// Opens a pseudo-terminal of the given size: its master and slave ends.
/// Returns false when there is none to be had.
bool OpenSizedPty(int Width, int Height, int& Master, int& Slave);

/// A pseudo-terminal of the given size for a console, not yet initialised
/// on it, so that a test can first set the terminal up as another program
/// may have left it. Returns false when there is none to be had.
[[nodiscard]] bool OpenPty(TestTerminal& Terminal, int Width, int Height);

/// A console on a pseudo-terminal of the given size, initialised on it.
/// Returns false, with no console, when there is no pseudo-terminal.
[[nodiscard]] bool OpenPtyConsole(TestTerminal& Terminal, int Width, int Height);

/// Why a test that needs a pseudo-terminal is skipped.
constexpr const char* NoPtySkip = "skipped: no pseudo-terminal can be opened here (no /dev/pts?)";

/// Why no pseudo-terminal can be opened (a build chroot without /dev/pts),
/// from the errno that openpty left; for a test's skip.
std::string NoPseudoTerminal(int Error);

/// Reads all keys that wait, as ReadKey returns them.
std::string ReadWaitingKeys();

/// Whether a pseudo-terminal can be opened here.
bool PseudoTerminalsAvailable();

/// In a test's body: skips the test where no pseudo-terminal can be had,
/// for a test that opens one in a helper that cannot skip it.
#define SKIP_WITHOUT_PTY() \
  if (!PseudoTerminalsAvailable()) GTEST_SKIP() << NoPtySkip

/// In a test's body: OpenPty or OpenPtyConsole, or the test is skipped
/// where no pseudo-terminal can be had (a build chroot without /dev/pts).
#define OPEN_PTY_OR_SKIP(Terminal, Width, Height) \
  if (!OpenPty(Terminal, Width, Height)) GTEST_SKIP() << NoPtySkip
#define OPEN_PTY_CONSOLE_OR_SKIP(Terminal, Width, Height) \
  if (!OpenPtyConsole(Terminal, Width, Height)) GTEST_SKIP() << NoPtySkip
