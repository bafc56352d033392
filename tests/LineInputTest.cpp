#include <gtest/gtest.h>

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
