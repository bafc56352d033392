// The keyboard (console/Keyboard.*): input bytes to keys, the key queue,
// the Escape wait, the end of the input, an input that cannot be read, and
// the description of a pipe of the keyboard's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "Errors.h"
#include "console/Console.h"
#include "console/KeyboardInternal.h"
#include "console/LineInput.h"
#include "support/Checks.h"
#include "support/DrivenKeyboardClock.h"
#include "support/TestTerminal.h"

TEST(Keyboard, KeysArriveAsCharactersAndZeroCodePairs) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  EXPECT_FALSE(KeyPressed()) << "no key: no waiting";
  Pipes.Type(std::string("q\x1b[D\x1bOP") + std::string(1, '\0'));
  EXPECT_EQ(ReadWaitingKeys(), std::string("q\0K\0;\0\3", 7));
}

TEST(Keyboard, SequenceSplitAcrossReadsStillDecodes) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  Pipes.Type("\x1b[");
  EXPECT_FALSE(KeyPressed());
  Pipes.Type("1");
  EXPECT_FALSE(KeyPressed());
  Pipes.Type("1~");
  EXPECT_EQ(ReadWaitingKeys(), std::string("\0;", 2));
}

TEST(Keyboard, LoneEscapeIsAKeyOnceNothingFollowsInTime) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  const DrivenKeyboardClock Driven;
  Pipes.Type("\x1b");
  EXPECT_FALSE(KeyPressed()) << "the rest of a sequence may still come";
  AdvanceKeyboardClock(EscapeWaitMs - 1);
  EXPECT_FALSE(KeyPressed()) << "given before its wait was over";
  AdvanceKeyboardClock(1);
  EXPECT_EQ(ReadWaitingKeys(), "\x1b");
  // ReadKey waits out the pause by itself: the short wait, not the long one.
  Pipes.Type("\x1b");
  const int64_t Typed = KeyboardClockElapsed();
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_GE(KeyboardClockElapsed() - Typed, EscapeWaitMs);
  EXPECT_LT(KeyboardClockElapsed() - Typed, 2 * EscapeWaitMs);
}

// A key whose bytes come apart still decodes as that key: a lone Escape
// waits EscapeWaitMs for a further byte, and once it has been given as key
// 27, the rest of a sequence that comes within EscapeSequenceMs of it is
// still taken as that sequence, not as text.
TEST(Keyboard, ArrowWhoseBytesComeApartStillDecodes) {
  struct Case {
    int GapMs;
    std::string Want;
  };
  const Case Cases[] = {
      {30, std::string("\0Kx", 3)},
      {150, std::string("\x1b\0Kx", 4)},
  };
  for (const Case& C : Cases) {
    TestTerminal Pipes;
    OpenPipeConsole(Pipes);
    const DrivenKeyboardClock Driven;
    std::string Keys;
    // The keys are read every millisecond of the gaps, as by a program
    // that waits for one.
    for (const char* Part : {"\x1b", "[", "Dx"}) {
      if (Part[0] != '\x1b') {
        for (int Ms = 0; Ms < C.GapMs; ++Ms) {
          AdvanceKeyboardClock(1);
          Keys += ReadWaitingKeys();
        }
      }
      Pipes.Type(Part);
      Keys += ReadWaitingKeys();
    }
    EXPECT_EQ(Keys, C.Want) << C.GapMs << " ms apart";
  }
}

// An Escape joins the bytes of a sequence only for EscapeSequenceMs; what
// comes later is typed, and the Escape a key of its own.
TEST(Keyboard, BytesThatComeLongAfterAnEscapeAreReadAsTyped) {
  struct Case {
    const char* Name;
    std::string First;
    std::string Middle;  // typed half way through the time, when not empty
    std::string Later;
    std::string Want;
  };
  const Case Cases[] = {
      {"an Escape given as a key already, then the rest of F2", "\x1b", "", "OQ", "\x1bOQ"},
      {"a sequence begun, then the rest of Up", "\x1b[", "", "A", "\x1b[A"},
      {"an over-long sequence, then digits", "\x1b[" + std::string(40, '1'), "", "12\r", "12\r"},
      // The time of the over-long sequence runs from its Escape, not from
      // when it became over-long.
      {"a sequence made over-long half way, then digits", "\x1b[1", std::string(40, '1'), "12\r", "12\r"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TestTerminal Pipes;
    OpenPipeConsole(Pipes);
    const DrivenKeyboardClock Driven;
    Pipes.Type(C.First);
    std::string Keys;
    if (C.First == "\x1b") Keys += ReadKey();  // given as a key after the short wait
    KeyPressed();
    if (!C.Middle.empty()) {
      AdvanceKeyboardClock(EscapeSequenceMs / 2 - KeyboardClockElapsed());
      Pipes.Type(C.Middle);
      AdvanceKeyboardClock(10);
      KeyPressed();
    }
    AdvanceKeyboardClock(EscapeSequenceMs + 50 - KeyboardClockElapsed());
    KeyPressed();  // a look once the time is out, with nothing waiting
    Pipes.Type(C.Later);
    Keys += ReadWaitingKeys();
    EXPECT_EQ(Keys, C.Want);
  }
}

// The rest of a sequence that came in time but was not read then (the
// program busy, its output held) joins its Escape when the program next
// looks, however late that is: the bytes that wait are read before the
// Escape is given alone.
TEST(Keyboard, RestOfASequenceThatWaitedUnreadJoinsItsEscape) {
  struct Case {
    const char* Name;
    const char* First;
    const char* Rest;
    uint8_t Key;
  };
  for (const Case& C : {Case{"a lone Escape, then OP", "\x1b", "OP", KeyF1},
                        Case{"a sequence begun, then A", "\x1b[", "A", KeyUp}}) {
    SCOPED_TRACE(C.Name);
    TestTerminal Pipes;
    OpenPipeConsole(Pipes);
    const DrivenKeyboardClock Driven;
    Pipes.Type(C.First);
    EXPECT_FALSE(KeyPressed());  // the Escape read, and waiting for more
    AdvanceKeyboardClock(EscapeSequenceMs / 2);
    Pipes.Type(C.Rest);
    AdvanceKeyboardClock(EscapeSequenceMs / 2 + 50);
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_EQ(static_cast<uint8_t>(ReadKey()), C.Key);
    EXPECT_FALSE(KeyPressed()) << "nothing else";
  }
}

// Once an Escape has gone (as a key with the byte after it), the next
// Escape waits for its own time from its own arrival.
TEST(Keyboard, EscapeWaitStartsAnewAfterTheInputIsDropped) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  const DrivenKeyboardClock Driven;
  Pipes.Type("\x1b");
  ASSERT_EQ(ReadKey(), 27);
  Pipes.Type("x");
  ASSERT_EQ(ReadKey(), 'x');
  AdvanceKeyboardClock(EscapeWaitMs + 10);
  Pipes.Type("\x1b");
  EXPECT_FALSE(KeyPressed()) << "the second Escape was given before its own wait";
  AdvanceKeyboardClock(EscapeWaitMs);
  EXPECT_EQ(ReadWaitingKeys(), "\x1b") << "nor after it";
}

TEST(Keyboard, KeysBeyondTheQueueWaitUntilThereIsRoom) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  std::string Typed;
  for (int I = 0; I < 40; ++I)
    Typed += (I % 2 == 0) ? std::string("\x1b[A") : std::string(1, static_cast<char>('a' + I % 26));
  Pipes.Type(Typed);
  EXPECT_TRUE(KeyPressed());
  std::string Keys;
  while (KeyPressed()) Keys += ReadKey();
  std::string Want;
  for (int I = 0; I < 40; ++I)
    Want += (I % 2 == 0) ? std::string("\0H", 2) : std::string(1, static_cast<char>('a' + I % 26));
  EXPECT_EQ(Keys, Want);
}

TEST(Keyboard, OverlongSequenceSplitAcrossReadsLeaksNothing) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  Pipes.Type("\x1b[" + std::string(40, '1'));
  EXPECT_FALSE(KeyPressed());
  Pipes.Type(std::string(30, ';') + "~x");
  EXPECT_EQ(ReadWaitingKeys(), "x");
}

TEST(Keyboard, EndOfInputLeavesNoKeyAndStopsWaiting) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  Pipes.Type("z\x1b");
  Pipes.CloseKeyboard();
  EXPECT_TRUE(WaitForKey());
  EXPECT_EQ(ReadKey(), 'z');
  EXPECT_EQ(ReadKey(), 27) << "a lone Escape at the end of input";
  EXPECT_FALSE(WaitForKey());
  EXPECT_FALSE(KeyPressed());
}

// A terminal that hangs up (the other side of a pseudo-terminal closed, a
// line dropped) ends the input: a read there returns no bytes, as it does
// whenever nothing waits, and the hang-up tells the two apart. A read in
// the moment before the hang-up is whole fails instead (EIO), which ends
// the wait too. The console runs in a child, so that a wait that never
// ends fails the test within 5 s.
TEST(Keyboard, TerminalThatHangsUpEndsTheInput) {
  int Master = -1;
  int Slave = -1;
  if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPtySkip;
  int Ready[2];
  ASSERT_EQ(pipe(Ready), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    close(Master);
    close(Ready[0]);
    ConsoleInit(Slave, Slave);
    if (write(Ready[1], "r", 1) != 1) _exit(3);
    int Status = 0;
    try {
      Status = WaitForKey() ? 1 : 0;
    } catch (const EInOutError&) {
      Status = 2;
    }
    ConsoleRestore();
    _exit(Status);
  }
  close(Ready[1]);
  close(Slave);
  char Byte = 0;
  ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
  close(Ready[0]);
  close(Master);
  int Status = 0;
  if (!WaitForChild(Child, 0, 5000, Status)) {
    kill(Child, SIGKILL);
    waitpid(Child, &Status, 0);
    FAIL() << "still waiting 5 s after the hang-up";
  }
  ASSERT_TRUE(WIFEXITED(Status)) << Status;
  EXPECT_NE(WEXITSTATUS(Status), 1) << "a key after the hang-up";
  EXPECT_TRUE(WEXITSTATUS(Status) == 0 || WEXITSTATUS(Status) == 2) << WEXITSTATUS(Status);
}

// A pipe as the input is read through a description of the console's own,
// which goes at the end: once the program's descriptor of it is closed too,
// the pipe's writer finds no reader left.
TEST(Keyboard, OwnDescriptionOfAPipeGoesAtTheEnd) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  Pipes.Type("5");
  EXPECT_EQ(ReadWaitingKeys(), "5");
  ConsoleDone();
  close(Pipes.ConsoleInFd);
  Pipes.ConsoleInFd = -1;
  struct sigaction Before {};
  struct sigaction Ignore {};
  Ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &Ignore, &Before), 0);
  const ssize_t Written = write(Pipes.KeyboardFd, "6", 1);
  const int Error = errno;
  sigaction(SIGPIPE, &Before, nullptr);
  EXPECT_EQ(Written, -1) << "a reader is left";
  EXPECT_EQ(Error, EPIPE);
}

// A FIFO whose writers have all left before the console starts has ended
// once its bytes are read, though the keyboard's own description of it,
// opened after they left, never tells the end: the wait is on the one the
// program was given, opened while a writer came.
TEST(Keyboard, FifoWhoseWritersLeftBeforeTheStartEnds) {
  char Folder[] = "/tmp/dropwright-fifo-XXXXXX";
  ASSERT_NE(mkdtemp(Folder), nullptr);
  const std::string Path = std::string(Folder) + "/keys";
  ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0);
  // Opened as a shell opens it for a program's input: the read end first
  // (here without waiting for a writer, then blocking again), then a
  // writer that writes and goes.
  const int Input = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(Input, 0);
  const int Writer = open(Path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(Writer, 0);
  ASSERT_EQ(fcntl(Input, F_SETFL, fcntl(Input, F_GETFL) & ~O_NONBLOCK), 0);
  ASSERT_EQ(write(Writer, "2", 1), 1);
  close(Writer);
  unlink(Path.c_str());
  rmdir(Folder);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    const int Output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ConsoleInit(Input, Output);
    std::string Keys;
    while (WaitForKey()) Keys += ReadKey();
    ConsoleRestore();
    _exit(Keys == "2" ? 0 : 1);
  }
  close(Input);
  int Status = 0;
  if (!WaitForChild(Child, 0, 5000, Status)) {
    kill(Child, SIGKILL);
    waitpid(Child, &Status, 0);
    FAIL() << "still waiting 5 s after the FIFO's end";
  }
  ASSERT_TRUE(WIFEXITED(Status)) << Status;
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "the keys before the end were not read as written";
}

// An input that cannot be read is a failure, not the end of the input (one
// open only for writing is refused at the start: see below).
TEST(Keyboard, InputThatCannotBeReadRaises) {
  const int Input = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(Input, 0);
  const int Output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ConsoleInit(Input, Output);
  uint32_t Value = 0;
  try {
    ReadUnsigned(Value);
    ADD_FAILURE() << "read as " << Value;
  } catch (const EInOutError& Failure) {
    EXPECT_EQ(Failure.Failure(), TInOutFailure::ReadFailed);
    EXPECT_STREQ(Failure.Message(), "Disk read error");
  }
  ConsoleDone();
  close(Input);
  close(Output);
}

// An input open only for writing can never be read: the console's start
// refuses it at once, before the terminal is touched, instead of waiting
// for a key that a terminal would never give.
TEST(Keyboard, InputOpenOnlyForWritingFailsAtStart) {
  SKIP_WITHOUT_PTY();
  TestTerminal Pty;
  OPEN_PTY_OR_SKIP(Pty, 80, 24);
  termios Before{};
  ASSERT_EQ(tcgetattr(Pty.ConsoleInFd, &Before), 0);
  char Name[64] = {};
  ASSERT_EQ(ttyname_r(Pty.ConsoleInFd, Name, sizeof Name), 0);
  struct Case {
    const char* Name;
    const char* Path;
  };
  for (const Case& C : {Case{"a terminal", Name}, Case{"a file", "/dev/null"}}) {
    SCOPED_TRACE(C.Name);
    const int Input = open(C.Path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(Input, 0);
    try {
      ConsoleInit(Input, Pty.ConsoleOutFd);
      ADD_FAILURE() << "started";
      ConsoleDone();
    } catch (const EInOutError& Failure) {
      EXPECT_EQ(Failure.Failure(), TInOutFailure::ReadFailed);
    }
    termios After{};
    ASSERT_EQ(tcgetattr(Pty.ConsoleInFd, &After), 0);
    EXPECT_PRED2(SameSettings, After, Before) << "the terminal untouched";
    ConsoleRestore();
    close(Input);
  }
  EXPECT_EQ(Pty.Drain(), "") << "nothing written";
}
