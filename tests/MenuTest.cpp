#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Errors.h"
#include "Menu.h"
#include "console/Console.h"
#include "support/Checks.h"
#include "support/ScreenReader.h"
#include "support/ScreenText.h"
#include "support/TestTerminal.h"

namespace {

const char* const MenuText[] = {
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

TEST(Menu, ChoicesAsTheyAreRead) {
  struct Case {
    const char* Typed;
    std::vector<TGamestateId> Results;  // one per call of DoMenu, in order
  };
  const Case Cases[] = {
      {"1\n", {StateGame}},
      {"2\n3\n", {StateMenu, StateQuit}},
      {"3\n", {StateQuit}},
      {"  3\n", {StateQuit}},
      {"+2\n3\n", {StateMenu, StateQuit}},
      {"002\n3\n", {StateMenu, StateQuit}},
      {"0\n4\n255\n3\n", {StateMenu, StateMenu, StateMenu, StateQuit}},
      {"256\n-1\nabc\n12abc\n3\n", {StateMenu, StateMenu, StateMenu, StateMenu, StateQuit}},
      // Above 255 is no choice, whatever its lowest eight bits.
      {"257\n259\n$103\n4294967041\n3\n", {StateMenu, StateMenu, StateMenu, StateMenu, StateQuit}},
      {"\n\n3\n", {StateQuit}},
      {"1 2\n3\n", {StateGame, StateQuit}},
      {"abc 1\n", {StateMenu, StateGame}},
      {"0x3\n", {StateQuit}},
      {"$3\n", {StateQuit}},
      {"%11\n", {StateQuit}},
      {"", {StateQuit}},
      {"2", {StateMenu, StateQuit}},
      {"3", {StateQuit}},
      {"abc", {StateMenu, StateQuit}},
  };
  for (const Case& C : Cases) {
    TestTerminal Pipes;
    OpenPipeConsole(Pipes);
    Pipes.Type(C.Typed);
    Pipes.CloseKeyboard();
    for (size_t Call = 0; Call < C.Results.size(); ++Call)
      EXPECT_EQ(DoMenu(0), C.Results[Call]) << '"' << C.Typed << "\" call " << Call;
  }
}

TEST(Menu, ShowsItsElevenLinesAndEchoesTheChoiceBelow) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  ScreenReader Screen(80, 24);
  // What an earlier screen left behind must go.
  TextBackground(4);
  ClrScr();
  WriteText("old game screen");
  TextBackground(0);
  Pty.Type("2\r");
  EXPECT_EQ(DoMenu(0), StateMenu);
  Screen.Feed(Pty.Drain());
  for (int Row = 1; Row <= 11; ++Row) EXPECT_EQ(Trimmed(Screen.Row(Row)), MenuText[Row - 1]) << Row;
  EXPECT_EQ(Trimmed(Screen.Row(12)), "2");
  for (int Row = 1; Row <= 24; ++Row)
    for (int X = 1; X <= 80; ++X) ASSERT_EQ(Screen.Background(X, Row), 0) << X << "," << Row;
  // The next call shows the menu afresh: the typed line is gone.
  Pty.Type("3\r");
  EXPECT_EQ(DoMenu(0), StateQuit);
  ScreenReader Again(80, 24);
  Again.Feed(Pty.Drain());
  EXPECT_EQ(Trimmed(Again.Row(12)), "3");
  EXPECT_TRUE(Screen.Unknown().empty());
}

TEST(Menu, EveryTypedCharacterCountsInTheChoice) {
  struct Case {
    const char* Typed;
    TGamestateId Want;
    const char* Echo;
  };
  const Case Cases[] = {
      {"\xc3\xa9"
       "1\r",
       StateMenu, "?1"},  // a letter of no ASCII, in one cell: no number
      {"1\x01"
       "2\r",
       StateGame, "1 2"},           // a control character is a blank
      {"2\x1b\r", StateMenu, "2"},  // Escape is ignored
      // A mouse click that another program's mouse mode made the terminal
      // report: no typing, so the line is empty and the next one is read.
      {"\x1b[M $3\r2\r", StateMenu, ""},
  };
  for (const Case& C : Cases) {
    TestTerminal Pty;
    OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
    ScreenReader Screen(80, 24);
    Pty.Type(C.Typed);
    EXPECT_EQ(DoMenu(0), C.Want) << C.Echo;
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(Trimmed(Screen.Row(12)), C.Echo);
  }
}

TEST(Menu, ChoiceCanBeTypedInTheLastColumn) {
  // On a terminal one column wide the whole line is that column.
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 1, 24);
  Pty.Type(
      "7\x7f"
      "3\r");
  EXPECT_EQ(DoMenu(0), StateQuit);
}

TEST(Menu, AnyBytesAreSurvivedAndOnlyPrintableOnesEchoed) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  ScreenReader Screen(80, 24);
  // On one line: the bytes above 127, broken, unknown and over-long
  // sequences, then every byte below 128 but the two line ends.
  std::string Typed;
  for (int Byte = 128; Byte < 256; ++Byte) Typed += static_cast<char>(Byte);
  Typed += "\x1b[\x1b[1;\x1bO\x1b[[\x1b[[Z\x1b[<0;1;1M\x1b[" + std::string(60, '9') + "~\x1b\x1b";
  for (int Byte = 0; Byte < 128; ++Byte)
    if (Byte != '\r' && Byte != '\n') Typed += static_cast<char>(Byte);
  Pty.Type(Typed + "\r");
  EXPECT_EQ(DoMenu(0), StateMenu);
  Screen.Feed(Pty.Drain());
  EXPECT_TRUE(Screen.Unknown().empty()) << Screen.Unknown().front();
  for (int Row = 1; Row <= 11; ++Row) EXPECT_EQ(Trimmed(Screen.Row(Row)), MenuText[Row - 1]) << Row;
  for (int Row = 12; Row <= 24; ++Row)
    for (char Character : Screen.Row(Row))
      ASSERT_TRUE(Character >= 32 && Character <= 126) << "row " << Row << " shows byte " << int(Character);
  // Bytes of no ASCII character show as '?', one cell each, and the echo
  // stops at the window's edge; the line keeps the bytes past it, and the
  // Delete at the end erased the last of them.
  EXPECT_EQ(Trimmed(Screen.Row(12)), std::string(80, '?'));
  EXPECT_EQ(Trimmed(Screen.Row(13)), "") << "the line stayed on its row";
  Pty.Type("3\r");
  EXPECT_EQ(DoMenu(0), StateMenu) << "the printable characters after the blanks: one more text, no number";
  EXPECT_EQ(DoMenu(0), StateQuit) << "the next line is read as usual";
}

// The menu catches only what its reading makes of the typing. An input that
// cannot be read, or an echo that cannot be written, would show the menu
// again and again: the failure goes on to end the program.
TEST(Menu, FailuresOfTheInputAndTheOutputAreNotTakenForTyping) {
  {
    SCOPED_TRACE("a directory as the input");
    const int Input = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int Output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ConsoleInit(Input, Output);
    try {
      DoMenu(0);
      ADD_FAILURE() << "no failure";
    } catch (const EInOutError& Failure) {
      EXPECT_EQ(Failure.Failure(), TInOutFailure::ReadFailed);
    }
    ConsoleDone();
    close(Input);
    close(Output);
  }
  SCOPED_TRACE("an echo onto a full disk");
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  std::thread Typist([&] {
    Pty.DrainUntil(" F2 - Quit");
    const int Full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    dup2(Full, Pty.ConsoleOutFd);  // the console's output, from now on
    close(Full);
    Pty.Type("1");
  });
  try {
    DoMenu(0);
    ADD_FAILURE() << "no failure";
  } catch (const EInOutError& Failure) {
    EXPECT_EQ(Failure.Failure(), TInOutFailure::WriteFailed);
  }
  ConsoleRestore();  // as the program's way out after a failure: no further write
  Typist.join();
}

// The keyboard on one terminal and the output on another, which an earlier
// program left with a carriage return sent as a line feed and no line feed
// made a new line: the console runs that terminal with its own output flags
// too, and each terminal has its settings back at the end.
TEST(Menu, ReadsRightOnAnOutputTerminalOtherThanTheKeyboards) {
  TestTerminal Keyboard;
  OPEN_PTY_OR_SKIP(Keyboard, 80, 24);
  TestTerminal Output;
  OPEN_PTY_OR_SKIP(Output, 80, 24);
  termios Left{};
  ASSERT_EQ(tcgetattr(Output.ConsoleOutFd, &Left), 0);
  Left.c_oflag |= OCRNL;
  Left.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  ASSERT_EQ(tcsetattr(Output.ConsoleOutFd, TCSANOW, &Left), 0);
  termios KeyboardBefore{};
  ASSERT_EQ(tcgetattr(Keyboard.ConsoleInFd, &KeyboardBefore), 0);
  ConsoleInit(Keyboard.ConsoleInFd, Output.ConsoleOutFd);
  Keyboard.Type("2\r");
  EXPECT_EQ(DoMenu(0), StateMenu);
  ScreenReader Screen(80, 24);
  Screen.Feed(Output.Drain());
  for (int Row = 1; Row <= 11; ++Row) EXPECT_EQ(Trimmed(Screen.Row(Row)), MenuText[Row - 1]) << Row;
  EXPECT_EQ(Trimmed(Screen.Row(12)), "2") << "the echo on the output's terminal";
  ConsoleDone();
  EXPECT_TRUE(HasSettings(Output.ConsoleOutFd, Left)) << "the output's terminal as it was left";
  EXPECT_TRUE(HasSettings(Keyboard.ConsoleInFd, KeyboardBefore)) << "the keyboard's terminal as it was";
}
