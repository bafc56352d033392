// Points the console at pipes or at a pseudo-terminal, so that tests can
// type bytes into it and read what it sends.
#pragma once

#include <string>
#include <string_view>

/// The test's ends of the console's input and output.
struct TestTerminal {
  int KeyboardFd = -1;  // bytes written here are the console's input
  int ScreenFd = -1;    // what the console writes can be read here
  int ConsoleInFd = -1;
  int ConsoleOutFd = -1;

  ~TestTerminal();
  /// Sends bytes to the console's input.
  void Type(std::string_view Bytes) const;
  /// Ends the console's input.
  void CloseKeyboard();
  /// Everything the console wrote since the last call.
  std::string Drain() const;
};

/// A console on two pipes: no terminal, a screen of 80 x 25. The console is
/// initialised on them.
void OpenPipeConsole(TestTerminal& Terminal);

/// A console on a pseudo-terminal of the given size, initialised on it.
void OpenPtyConsole(TestTerminal& Terminal, int Width, int Height);
