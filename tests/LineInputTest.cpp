#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "console/Console.h"
#include "console/LineInput.h"
#include "support/ScreenReader.h"
#include "support/TestTerminal.h"

TEST(LineInput, ParseUnsignedAcceptsDecimalSignAndRadixPrefixes) {
  struct Case {
    const char* Text;
    bool Valid;
    uint32_t Value;
  };
  // clang-format off
  const Case Cases[] = {
      {"0", true, 0},           {"7", true, 7},           {"002", true, 2},
      {"+2", true, 2},          {"4294967295", true, 4294967295u},
      {"4294967296", false, 0}, {"99999999999999999999", false, 0},
      {"$ff", true, 255},       {"x1F", true, 31},        {"X10", true, 16},
      {"0x3", true, 3},         {"0XfF", true, 255},      {"+$3", true, 3},
      {"%11", true, 3},         {"%102", false, 0},       {"&17", true, 15},
      {"&8", false, 0},         {"$FFFFFFFF", true, 4294967295u}, {"$100000000", false, 0},
      {"", false, 0},           {"+", false, 0},          {"$", false, 0},
      {"0x", false, 0},         {"-1", false, 0},         {"-0", false, 0},
      {"abc", false, 0},        {"12abc", false, 0},      {"1.5", false, 0},
      {"++1", false, 0},        {"1+", false, 0},         {"0b1", false, 0},
  };
  // clang-format on
  for (const Case& C : Cases) {
    uint32_t Value = 12345;
    EXPECT_EQ(ParseUnsigned(C.Text, Value), C.Valid) << C.Text;
    if (C.Valid) {
      EXPECT_EQ(Value, C.Value) << C.Text;
    }
  }
}

TEST(LineInput, ReadUnsignedSkipsBlanksAcrossLinesAndLeavesTheRest) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  Pipes.Type("\n  \t\n 12 tail\n\x01 7\nbad 9\n");
  Pipes.CloseKeyboard();
  uint32_t Value = 0;
  ASSERT_TRUE(ReadUnsigned(Value));
  EXPECT_EQ(Value, 12u);
  SkipLine();  // drops " tail"
  ASSERT_TRUE(ReadUnsigned(Value));
  EXPECT_EQ(Value, 7u) << "control characters count as blanks";
  EXPECT_THROW(ReadUnsigned(Value), EInOutError);
  ASSERT_TRUE(ReadUnsigned(Value)) << "after a failure the rest of the line is still there";
  EXPECT_EQ(Value, 9u);
  SkipLine();
  EXPECT_FALSE(ReadUnsigned(Value));
  EXPECT_EQ(Value, 0u);
  EXPECT_FALSE(ReadUnsigned(Value)) << "the end of input stays the end";
}

TEST(LineInput, LastLineWithoutLineEndIsRead) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  Pipes.Type("  42");
  Pipes.CloseKeyboard();
  uint32_t Value = 0;
  ASSERT_TRUE(ReadUnsigned(Value));
  EXPECT_EQ(Value, 42u);
}

TEST(LineInput, TerminalLineIsEchoedAndEditable) {
  TestTerminal Pty;
  OpenPtyConsole(Pty, 80, 24);
  ScreenReader Screen(80, 24);
  GotoXY(1, 12);
  // Typing, two Backspaces (DEL and BS), arrows, F1 and Escape that do
  // nothing, then Enter.
  Pty.Type("19x\x7f\b\x1b[A\x1bOP2");
  Pty.Type("\x1b");
  Pty.Type("3\r");
  uint32_t Value = 0;
  ASSERT_TRUE(ReadUnsigned(Value));
  EXPECT_EQ(Value, 123u);
  Screen.Feed(Pty.Drain());
  EXPECT_EQ(Screen.Text(1, 6, 12), "123   ");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 13) << "Enter moves to the next row";
  EXPECT_TRUE(Screen.Unknown().empty());
}

TEST(LineInput, LineFeedAlsoEndsATerminalLine) {
  TestTerminal Pty;
  OpenPtyConsole(Pty, 80, 24);
  Pty.Type("5\n");
  uint32_t Value = 0;
  ASSERT_TRUE(ReadUnsigned(Value));
  EXPECT_EQ(Value, 5u);
}

TEST(LineInput, PipedLinesAreTakenAsTheyCome) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  // Keys a game left decoded in the queue come before the bytes behind them.
  Pipes.Type("4\x1b[A");
  ASSERT_TRUE(KeyPressed());
  Pipes.Type(
      "1\n12\x7f\n$\x1b"
      "5\n9\r\n");
  Pipes.CloseKeyboard();
  uint32_t Value = 0;
  ASSERT_TRUE(ReadUnsigned(Value));
  EXPECT_EQ(Value, 41u) << "the arrow's bytes have no character of their own";
  SkipLine();
  EXPECT_THROW(ReadUnsigned(Value), EInOutError) << "Delete is a byte of the text, not an edit";
  SkipLine();
  EXPECT_THROW(ReadUnsigned(Value), EInOutError) << "Escape ends the text \"$\"";
  ASSERT_TRUE(ReadUnsigned(Value));
  EXPECT_EQ(Value, 5u);
  SkipLine();
  ASSERT_TRUE(ReadUnsigned(Value));
  EXPECT_EQ(Value, 9u) << "a carriage return ends a line as a line feed does";
}

TEST(LineInput, ConsoleInitStartsWithNoLineHeld) {
  {
    TestTerminal First;
    OpenPipeConsole(First);
    First.Type("1 2\n");
    uint32_t Value = 0;
    ASSERT_TRUE(ReadUnsigned(Value));
    EXPECT_EQ(Value, 1u);  // "2" stays in the line held
  }
  TestTerminal Second;
  OpenPipeConsole(Second);
  Second.Type("3\n");
  uint32_t Value = 0;
  ASSERT_TRUE(ReadUnsigned(Value));
  EXPECT_EQ(Value, 3u);
}

namespace {

// What reading numbers one after another gives, as the menu reads them: a
// number and then the rest of its line skipped, or a failure ("!") that
// leaves the rest of the line.
std::string ReadNumbers(int Count) {
  std::string Result;
  for (int Reading = 0; Reading < Count; ++Reading) {
    uint32_t Value = 0;
    try {
      if (!ReadUnsigned(Value)) return Result + "end";
      SkipLine();
      Result += std::to_string(Value) + " ";
    } catch (const EInOutError&) {
      Result += "! ";
    }
  }
  return Result;
}

std::string TrimmedRow(const ScreenReader& Screen, int Y) {
  std::string Row = Screen.Row(Y);
  while (!Row.empty() && Row.back() == ' ') Row.pop_back();
  return Row;
}

}  // namespace

// Lines longer than any buffer of the console are read whole, from a pipe
// and from a terminal; on a terminal the echo shows what fits on its row.
TEST(LineInput, LongLinesAreReadWhole) {
  struct Case {
    std::string Typed;  // lines ended by '\n'; a terminal gets '\r'
    const char* Want;
  };
  const Case Cases[] = {
      {std::string(300, ' ') + "1\n", "1 "},
      {std::string(120, '0') + "3\n", "3 "},
      {std::string(300, 'x') + " 5\n", "! 5 "},
      {"1 " + std::string(300, 'x') + "\n7\n", "1 7 "},
      {std::string(200, '\t') + "\n" + std::string(200, ' ') + "+0x" + std::string(100, '0') + "ff\n",
       "255 "},
  };
  for (const Case& C : Cases) {
    const int Readings = static_cast<int>(std::count(C.Want, C.Want + std::strlen(C.Want), ' '));
    {
      TestTerminal Pipes;
      OpenPipeConsole(Pipes);
      Pipes.Type(C.Typed);
      Pipes.CloseKeyboard();
      EXPECT_EQ(ReadNumbers(Readings + 1), std::string(C.Want) + "end") << "pipe, case " << (&C - Cases);
    }
    TestTerminal Pty;
    OpenPtyConsole(Pty, 80, 24);
    ScreenReader Screen(80, 24);
    GotoXY(1, 12);
    std::string Typed = C.Typed;
    std::replace(Typed.begin(), Typed.end(), '\n', '\r');
    Pty.Type(Typed + "9\r");  // a line to read should the case's lines come out short
    EXPECT_EQ(ReadNumbers(Readings), C.Want) << "terminal, case " << (&C - Cases);
    Screen.Feed(Pty.Drain());
    std::string FirstLine = C.Typed.substr(0, C.Typed.find('\n'));
    std::replace(FirstLine.begin(), FirstLine.end(), '\t', ' ');
    FirstLine.resize(std::min<size_t>(FirstLine.size(), 80));
    while (!FirstLine.empty() && FirstLine.back() == ' ') FirstLine.pop_back();
    EXPECT_EQ(TrimmedRow(Screen, 12), FirstLine) << "the echo keeps to its row, case " << (&C - Cases);
  }
}

// Backspace on a terminal erases the last character whole: a UTF-8
// character of two to four bytes, shown as one cell, or a byte that is no
// UTF-8, shown as "?"; also where the line is longer than its echo.
TEST(LineInput, BackspaceErasesAWholeCharacter) {
  struct Case {
    std::string Typed;
    const char* Want;  // the reading: the number, or "!" for a text that is no number
    const char* Echo;
  };
  const std::string Erase = "\x7f";
  const Case Cases[] = {
      {"1\xc3\xa9" + Erase + "\r", "1 ", "1"},            // é
      {"1\xe2\x82\xac" + Erase + "\r", "1 ", "1"},        // the euro sign
      {"1\xf0\x9f\x99\x82" + Erase + "\r", "1 ", "1"},    // a four-byte character
      {"1\xc3\xa9\r", "! ", "1?"},                        // one cell, and no number
      {"1\xe2\x82" + Erase + "\r", "1 ", "1"},            // a character begun
      {"2\xa9\xc3x" + Erase + Erase + "\r", "! ", "2?"},  // bytes of no UTF-8: a cell each
      {"1" + std::string(100, 'x') + std::string(100, '\x7f') + "\r5\r", "1 ", "1"},
  };
  for (const Case& C : Cases) {
    TestTerminal Pty;
    OpenPtyConsole(Pty, 80, 24);
    ScreenReader Screen(80, 24);
    GotoXY(1, 12);
    Pty.Type(C.Typed);
    EXPECT_EQ(ReadNumbers(1), C.Want) << "case " << (&C - Cases);
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(TrimmedRow(Screen, 12), C.Echo) << "case " << (&C - Cases);
  }
}
