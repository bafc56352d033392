#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Errors.h"
#include "console/Console.h"
#include "console/KeyboardInternal.h"
#include "console/LineInput.h"
#include "console/LineInputInternal.h"
#include "support/DrivenKeyboardClock.h"
#include "support/ScreenReader.h"
#include "support/ScreenText.h"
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

namespace {

// What reading numbers one after another gives, as the menu reads them: a
// number and then the rest of its line skipped, or a failure ("!") that
// leaves the rest of the line; "end" once the input has ended.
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

// The state of thread `Tid` of this process as /proc shows it ('S': asleep,
// 'R': running or ready to); '?' when it cannot be read.
char ThreadState(pid_t Tid) {
  char State = '?';
  if (FILE* Stat = fopen(("/proc/self/task/" + std::to_string(Tid) + "/stat").c_str(), "r")) {
    char Line[512] = {};
    const std::size_t Length = fread(Line, 1, sizeof Line - 1, Stat);
    fclose(Stat);
    const char* Name = std::strrchr(Line, ')');  // the thread's name may hold anything
    if (Length > 0 && Name != nullptr && Name[1] == ' ') State = Name[2];
  }
  return State;
}

// Whether thread `Tid` falls asleep within a second and stays asleep for
// the 300 ms after, as a wait that waits for a key does. One that spins is
// never seen asleep, however busy the machine is: it is running or ready to.
bool StaysAsleep(pid_t Tid) {
  const auto Now = [] { return std::chrono::steady_clock::now(); };
  for (const auto Limit = Now() + std::chrono::seconds(1); ThreadState(Tid) != 'S';) {
    if (Now() > Limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (const auto Limit = Now() + std::chrono::milliseconds(300); Now() < Limit;) {
    if (ThreadState(Tid) != 'S') return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// While one lives, the process can open no further descriptor: its limit
// is the lowest number free.
struct NoDescriptorToSpare {
  rlimit Before{};
  NoDescriptorToSpare() {
    if (getrlimit(RLIMIT_NOFILE, &Before) != 0) throw std::runtime_error("getrlimit failed");
    const int Free = dup(0);
    if (Free < 0) throw std::runtime_error("dup failed");
    close(Free);
    rlimit Lowered = Before;
    Lowered.rlim_cur = static_cast<rlim_t>(Free);
    if (setrlimit(RLIMIT_NOFILE, &Lowered) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~NoDescriptorToSpare() { setrlimit(RLIMIT_NOFILE, &Before); }
  NoDescriptorToSpare(const NoDescriptorToSpare&) = delete;
  NoDescriptorToSpare& operator=(const NoDescriptorToSpare&) = delete;
};

}  // namespace

// Readings from a pipe and from a terminal, as the menu makes them; a pipe
// also where the console can open no description of its own (no
// descriptor to spare) and reads the one it was given.
TEST(LineInput, NumbersAsTheyAreRead) {
  enum class TFrom : uint8_t { Pipe, PipeWithNoDescriptorToSpare, Terminal };
  struct Case {
    const char* Name;
    TFrom From;
    std::string Decoded;  // typed first and decoded by a key check, as a game leaves keys
    std::string Typed;    // then typed, the input of a pipe ended after it
    int Readings;
    const char* Want;
    const char* Echo;  // a terminal's row 12 afterwards
  };
  const Case Cases[] = {
      {"blanks skipped across lines, the rest of a line left after a failure", TFrom::Pipe, "",
       "\n  \t\n 12 tail\n\x01 7\nbad 9\n", 6, "12 7 ! 9 end", ""},
      {"the last line without its end", TFrom::Pipe, "", "  42", 2, "42 end", ""},
      {"a pipe with no descriptor to spare", TFrom::PipeWithNoDescriptorToSpare, "4\x1b[A",
       "2\n 12 tail\nbad 9\n", 5, "42 12 ! 9 end", ""},
      // The arrow's bytes have no character of their own; Delete is a byte
      // of the text, not an edit; Escape ends the text "$"; a carriage
      // return ends a line as a line feed does.
      {"piped bytes as they come, keys decoded already first", TFrom::Pipe, "4\x1b[A",
       "1\n12\x7f\n$\x1b"
       "5\n9\r\n",
       6, "41 ! ! 5 9 end", ""},
      // Two Backspaces (DEL and BS), arrows, F1 and Escape do nothing.
      {"a terminal's line echoed and edited", TFrom::Terminal, "",
       "19x\x7f\b\x1b[A\x1bOP2\x1b"
       "3\r",
       1, "123 ", "123"},
      {"a line feed ends a terminal's line too", TFrom::Terminal, "", "5\n", 1, "5 ", "5"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TestTerminal Terminal;
    std::optional<NoDescriptorToSpare> Limit;
    if (C.From == TFrom::Terminal) {
      OPEN_PTY_CONSOLE_OR_SKIP(Terminal, 80, 24);
    } else {
      OpenPipeConsole(Terminal);
    }
    if (C.From == TFrom::PipeWithNoDescriptorToSpare) {
      ConsoleDone();
      Limit.emplace();
      ConsoleInit(Terminal.ConsoleInFd, Terminal.ConsoleOutFd);
    }
    ScreenReader Screen(80, 24);
    GotoXY(1, 12);
    if (!C.Decoded.empty()) {
      Terminal.Type(C.Decoded);
      ASSERT_TRUE(KeyPressed());
    }
    Terminal.Type(C.Typed);
    if (C.From != TFrom::Terminal) Terminal.CloseKeyboard();
    EXPECT_EQ(ReadNumbers(C.Readings), C.Want);
    Limit.reset();
    if (C.From != TFrom::Terminal) {
      uint32_t Value = 7;
      EXPECT_FALSE(ReadUnsigned(Value)) << "the end of input stays the end";
      EXPECT_EQ(Value, 0u);
      continue;
    }
    Screen.Feed(Terminal.Drain());
    EXPECT_EQ(Trimmed(Screen.Row(12)), C.Echo);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 13) << "the line's end moves to the next row";
    EXPECT_TRUE(Screen.Unknown().empty());
  }
}

TEST(LineInput, ConsoleInitStartsWithNoLineHeld) {
  SKIP_WITHOUT_PTY();
  for (bool Terminal : {false, true}) {
    SCOPED_TRACE(Terminal ? "a terminal" : "a pipe");
    auto Open = [Terminal](TestTerminal& Console) {
      if (Terminal) {
        ASSERT_TRUE(OpenPtyConsole(Console, 80, 24));
      } else {
        OpenPipeConsole(Console);
      }
    };
    {
      TestTerminal First;
      Open(First);
      First.Type("1 2\r");
      uint32_t Value = 0;
      ASSERT_TRUE(ReadUnsigned(Value));
      EXPECT_EQ(Value, 1u);  // "2" stays in the line held, or in the keys decoded
    }
    TestTerminal Second;
    Open(Second);
    Second.Type("3\r");
    uint32_t Value = 0;
    ASSERT_TRUE(ReadUnsigned(Value));
    EXPECT_EQ(Value, 3u);
  }
}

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
    OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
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
    EXPECT_EQ(Trimmed(Screen.Row(12)), FirstLine) << "the echo keeps to its row, case " << (&C - Cases);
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
      // The leads whose second byte has limits of its own: inside them one
      // character, erased whole; just outside (an over-long form, a
      // surrogate, past U+10FFFF) bytes of no UTF-8, a cell each.
      {"1\xe0\xa0\x80" + Erase + "\r", "1 ", "1"},      // U+0800
      {"1\xe0\x9f\xbf\r", "! ", "1???"},                // U+07FF in three bytes
      {"1\xed\x9f\xbf" + Erase + "\r", "1 ", "1"},      // U+D7FF
      {"1\xed\xa0\x80\r", "! ", "1???"},                // U+D800, a surrogate
      {"1\xf0\x90\x80\x80" + Erase + "\r", "1 ", "1"},  // U+10000
      {"1\xf0\x8f\xbf\xbf\r", "! ", "1????"},           // U+FFFF in four bytes
      {"1\xf4\x8f\xbf\xbf" + Erase + "\r", "1 ", "1"},  // U+10FFFF
      {"1\xf4\x90\x80\x80\r", "! ", "1????"},           // past U+10FFFF
      {"1" + std::string(100, 'x') + std::string(100, '\x7f') + "\r5\r", "1 ", "1"},
  };
  for (const Case& C : Cases) {
    TestTerminal Pty;
    OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
    ScreenReader Screen(80, 24);
    GotoXY(1, 12);
    Pty.Type(C.Typed);
    EXPECT_EQ(ReadNumbers(1), C.Want) << "case " << (&C - Cases);
    Screen.Feed(Pty.Drain());
    EXPECT_EQ(Trimmed(Screen.Row(12)), C.Echo) << "case " << (&C - Cases);
  }
}

// A long line on a terminal is held whole while it is read, and its memory
// goes back once it has been read to its end.
TEST(LineInput, LongLineGivesItsMemoryBackOnceRead) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  const std::string Line = "7 " + std::string(std::size_t{1} << 20, 'x') + "\r";
  std::thread Typist([&] { Pty.Type(Line); });
  uint32_t Value = 0;
  ASSERT_TRUE(ReadUnsigned(Value));
  Typist.join();
  EXPECT_EQ(Value, 7u);
  EXPECT_GE(HeldLineCapacity(), Line.size()) << "held whole while the rest is unread";
  SkipLine();
  EXPECT_LT(HeldLineCapacity(), 64u);
}

// In the menu: an Escape, a pause past EscapeSequenceMs, then "[3" and
// Enter is a line of its own, "[3", which is no number.
TEST(LineInput, TypingLongAfterAnEscapeIsALineAsTyped) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  ScreenReader Screen(80, 24);
  GotoXY(1, 12);
  const DrivenKeyboardClock Driven;
  std::thread Typist([&] {
    Pty.Type("\x1b");
    // The pause: the rest comes once the reading's wait for it has run out
    // (or after 5 s, when it never does).
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (KeyboardClockElapsed() < EscapeSequenceMs && std::chrono::steady_clock::now() < Limit)
      std::this_thread::yield();
    AdvanceKeyboardClock(std::max<int64_t>(0, EscapeSequenceMs + 500 - KeyboardClockElapsed()));
    Pty.Type("[3\r");
  });
  uint32_t Value = 0;
  EXPECT_THROW(ReadUnsigned(Value), EInOutError);
  Typist.join();
  Screen.Feed(Pty.Drain());
  EXPECT_EQ(Trimmed(Screen.Row(12)), "[3");
}

// While the reading waits, a continue (after a stop, when the shell has
// used the screen) or a size change shows the window again as it was, the
// line typed so far with it; the reading goes on with that line, and its
// wait sleeps again until the next key. With only the output a terminal,
// the window is shown again all the same.
TEST(LineInput, WindowShownAgainWhenTheWaitIsWokenByAContinue) {
  for (int Signal : {SIGCONT, SIGWINCH}) {
    for (bool PipeInput : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(Signal)) +
                   (PipeInput ? ", input from a pipe" : ", input from the terminal"));
      TestTerminal Pty;
      OPEN_PTY_OR_SKIP(Pty, 80, 24);
      int Pipe[2] = {-1, -1};
      if (PipeInput) {
        ASSERT_EQ(pipe(Pipe), 0);
        ConsoleInit(Pipe[0], Pty.ConsoleOutFd);
      } else {
        ConsoleInit(Pty.ConsoleInFd, Pty.ConsoleOutFd);
      }
      auto Type = [&](const char* Bytes) {
        if (PipeInput) {
          ASSERT_EQ(write(Pipe[1], Bytes, std::strlen(Bytes)), static_cast<ssize_t>(std::strlen(Bytes)));
        } else {
          Pty.Type(Bytes);
        }
      };
      ScreenReader Screen(80, 24);
      WriteText("Choose:");
      GotoXY(1, 12);
      // The signal goes to the thread that waits, as it would to the
      // program's one thread.
      const pthread_t Waiting = pthread_self();
      const pid_t WaitingTid = gettid();
      std::thread Other([&] {
        // Waits until the console has sent `Part`, feeding the screen.
        auto SentSoFar = [&](const char* Part) { Screen.Feed(Pty.DrainUntil(Part)); };
        SentSoFar("Choose:");
        if (!PipeInput) {
          Type("4");
          SentSoFar("4");
        }
        // The shell's, while the program was stopped: its line, in modes of its own.
        Screen.Feed("\x1b[2J\x1b[H\x1b[7m\x1b(0shell$ fg\r\n");
        pthread_kill(Waiting, Signal);
        SentSoFar("Choose:");
        EXPECT_TRUE(StaysAsleep(WaitingTid)) << "the wait spins once it has shown the window again";
        Type(PipeInput ? "4\n" : "\r");
      });
      uint32_t Value = 0;
      EXPECT_TRUE(ReadUnsigned(Value));
      Other.join();
      EXPECT_EQ(Value, 4u);
      Screen.Feed(Pty.Drain());
      EXPECT_EQ(Trimmed(Screen.Row(1)), "Choose:");
      EXPECT_EQ(Trimmed(Screen.Row(2)), "");
      if (!PipeInput) {
        EXPECT_EQ(Trimmed(Screen.Row(12)), "4");
      }
      ConsoleDone();
      for (int Fd : Pipe)
        if (Fd >= 0) close(Fd);
    }
  }
}
