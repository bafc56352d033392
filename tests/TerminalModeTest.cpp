// The terminal's settings (console/TerminalMode.*): the keyboard raw while
// the console runs, on the output's own terminal only the flags that move
// the cursor unseen, the found settings put back whole by the one restore
// on every way out, and the change of the settings made only in the
// terminal's foreground: a console in the background stops until it is in
// the foreground.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "console/Console.h"
#include "console/TerminalMode.h"
#include "support/Checks.h"
#include "support/ChildConsole.h"
#include "support/TestTerminal.h"

namespace {

// How many descriptors the process has open.
int OpenFdCount() {
  int Count = 0;
  if (DIR* Fds = opendir("/proc/self/fd")) {
    while (const dirent* Entry = readdir(Fds))
      if (Entry->d_name[0] != '.') ++Count;
    closedir(Fds);
  }
  return Count - 1;  // the one that reads the list
}

// In the shell of StartJobAsAShellDoes: whether `Job` stops by SIGTTOU
// within 2 s.
bool StopsByTtou(pid_t Job) {
  int Status = 0;
  return WaitForChild(Job, WUNTRACED, 2000, Status) && WIFSTOPPED(Status) && WSTOPSIG(Status) == SIGTTOU;
}

// Waits up to 10 s for the shell of StartJobAsAShellDoes, a child of the
// test, to end, and wants it to say `Want` by its exit status; a shell that
// has not ended by then is killed.
void ExpectShellSays(pid_t Shell, int Want) {
  int Status = 0;
  if (!WaitForChild(Shell, 0, 10000, Status)) {
    SignalChild(Shell, SIGKILL);
    waitpid(Shell, nullptr, 0);
    ADD_FAILURE() << "the shell did not end";
    return;
  }
  ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
  EXPECT_EQ(WEXITSTATUS(Status), Want) << "the shell says " << WEXITSTATUS(Status);
}

// In the shell: whether the terminal `Slave` runs with settings other than
// `Start` (the job's raw ones) within 2 s (ScaledMs).
bool BecomesOtherThan(int Slave, const termios& Start) {
  termios Now{};
  for (int Tries = 0; Tries < ScaledMs(2000) / 10; ++Tries) {
    if (tcgetattr(Slave, &Now) == 0 && !SameSettings(Now, Start)) return true;
    usleep(10000);
  }
  return false;
}

// In the shell: whether the terminal whose master is `Master` shows `Text`
// within 2 s (ScaledMs); what comes is read meanwhile.
bool MasterShows(int Master, std::string_view Text) {
  std::string Bytes;
  char Buffer[512];
  for (int Waited = 0; Waited < ScaledMs(2000) && Bytes.find(Text) == std::string::npos; Waited += 10) {
    pollfd Wait{Master, POLLIN, 0};
    if (poll(&Wait, 1, 10) != 1) continue;
    const ssize_t Count = read(Master, Buffer, sizeof Buffer);
    if (Count <= 0) return false;
    Bytes.append(Buffer, static_cast<size_t>(Count));
  }
  return Bytes.find(Text) != std::string::npos;
}

// In the shell: whether the terminal whose master is `Master` holds
// nothing written to it (by a job that is stopped now, say).
bool MasterIsQuiet(int Master) {
  pollfd Wait{Master, POLLIN, 0};
  return poll(&Wait, 1, 0) == 0;
}

}  // namespace

TEST(TerminalMode, KeyboardIsRawWhileActiveAndRestoredAfter) {
  TestTerminal Pty;
  OPEN_PTY_OR_SKIP(Pty, 80, 24);
  termios Before{};
  ASSERT_EQ(tcgetattr(Pty.ConsoleInFd, &Before), 0);
  const int FdsBefore = OpenFdCount();
  ConsoleInit(Pty.ConsoleInFd, Pty.ConsoleOutFd);
  termios Raw{};
  ASSERT_EQ(tcgetattr(Pty.ConsoleInFd, &Raw), 0);
  EXPECT_FALSE(Raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
  EXPECT_FALSE(Raw.c_iflag & (IXON | ICRNL));
  // Ctrl+C, Ctrl+Z, Ctrl+\ and Ctrl+S reach the program as characters.
  Pty.Type("\x03\x1a\x1c\x13");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadWaitingKeys(), "\x03\x1a\x1c\x13");
  ConsoleDone();
  termios After{};
  ASSERT_EQ(tcgetattr(Pty.ConsoleInFd, &After), 0);
  EXPECT_PRED2(SameSettings, After, Before);
  EXPECT_EQ(OpenFdCount(), FdsBefore) << "the console's own descriptors closed";
}

// The one restore puts back the settings found at start whole, whatever the
// console ran with. Its control flags the console changes only where a
// terminal lets them differ (CS8 on a serial line, which a pseudo-terminal
// keeps anyway), so here the settings run with differ in every part. It
// holds SIGTTOU only while it puts them back: a stop handler that went on
// with it held would change the terminal in the background.
TEST(TerminalMode, RestorePutsBackTheFoundSettingsWholeAndTheSignalMask) {
  TestTerminal Pty;
  OPEN_PTY_OR_SKIP(Pty, 80, 24);
  TTerminalSettings Settings;
  Settings.Fd = Pty.ConsoleInFd;
  ASSERT_EQ(tcgetattr(Settings.Fd, &Settings.Found), 0);
  Settings.Running = Settings.Found;
  Settings.Running.c_iflag ^= IXON;
  Settings.Running.c_oflag ^= ONLCR;
  Settings.Running.c_cflag ^= HUPCL | CLOCAL;
  Settings.Running.c_lflag ^= ECHO | ICANON;
  Settings.Running.c_cc[VMIN] = 5;
  Settings.Running.c_cc[VTIME] = 3;
  ASSERT_EQ(tcsetattr(Settings.Fd, TCSANOW, &Settings.Running), 0);
  Settings.Changed = 1;
  sigset_t MaskBefore;
  sigprocmask(SIG_SETMASK, nullptr, &MaskBefore);
  RestoreFoundSettings(Settings);
  sigset_t MaskAfter;
  sigprocmask(SIG_SETMASK, &MaskBefore, &MaskAfter);  // and put back, should it differ
  EXPECT_EQ(sigismember(&MaskAfter, SIGTTOU), sigismember(&MaskBefore, SIGTTOU));
  termios After{};
  ASSERT_EQ(tcgetattr(Settings.Fd, &After), 0);
  EXPECT_PRED2(SameSettings, After, Settings.Found);
}

// Settings that an earlier program left and that the console runs without
// (a read waits for five bytes or three tenths of a second; no hang-up on
// the last close, no modem control), which a pseudo-terminal's defaults
// would hide: the input's characters and control flags come back whole on
// every way out.
TEST(TerminalMode, UnusualSettingsComeBackWholeOnEveryWayOut) {
  enum class TWayOut : uint8_t { Done, EndedBySignal, Stopped };
  struct Case {
    const char* Name;
    TWayOut Way;
  };
  for (const Case& C : {Case{"ConsoleDone", TWayOut::Done}, Case{"SIGTERM", TWayOut::EndedBySignal},
                        Case{"stopped by SIGTSTP", TWayOut::Stopped}}) {
    SCOPED_TRACE(C.Name);
    ChildConsole Child;
    Child.Left = [](termios& Settings) {
      Settings.c_cc[VMIN] = 5;
      Settings.c_cc[VTIME] = 3;
      Settings.c_cflag ^= HUPCL;
      Settings.c_cflag ^= CLOCAL;
    };
    if (!Child.Start([] {})) return;
    ASSERT_EQ(Child.Before.c_cc[VMIN], 5);
    ASSERT_EQ(Child.Before.c_cc[VTIME], 3);
    ASSERT_FALSE(Child.SettingsAsBefore()) << "the console made the keyboard raw";
    int Status = 0;
    switch (C.Way) {
      case TWayOut::Done:
        ASSERT_EQ(write(Child.Master, "q", 1), 1);
        Status = Child.Wait();
        ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
        break;
      case TWayOut::EndedBySignal:
        ASSERT_EQ(SignalChild(Child.Pid, SIGTERM), 0);
        Status = Child.Wait();
        ASSERT_TRUE(WIFSIGNALED(Status)) << "status " << Status;
        break;
      case TWayOut::Stopped:
        ASSERT_EQ(SignalChild(Child.Pid, SIGTSTP), 0);
        Status = Child.Wait(true);
        ASSERT_TRUE(WIFSTOPPED(Status)) << "status " << Status;
        break;
    }
    termios After{};
    ASSERT_EQ(tcgetattr(Child.Slave, &After), 0);
    EXPECT_EQ(After.c_cc[VMIN], 5);
    EXPECT_EQ(After.c_cc[VTIME], 3);
    EXPECT_EQ(After.c_cflag, Child.Before.c_cflag);
    EXPECT_TRUE(Child.SettingsAsBefore());
  }
}

// The keyboard on the pseudo-terminal, the output on a second one that an
// earlier program left with OCRNL: that one runs with its own output flags
// right too, and has its settings back whenever the keyboard's are: while
// stopped, and at an end by a signal; a continue takes both over again.
TEST(TerminalMode, AnOutputTerminalOfItsOwnHasItsSettingsBackToo) {
  int OutputMaster = -1;
  int OutputSlave = -1;
  if (!OpenSizedPty(80, 24, OutputMaster, OutputSlave)) GTEST_SKIP() << NoPseudoTerminal(errno);
  termios Left{};
  ASSERT_EQ(tcgetattr(OutputSlave, &Left), 0);
  Left.c_oflag |= OCRNL;
  ASSERT_EQ(tcsetattr(OutputSlave, TCSANOW, &Left), 0);
  ChildConsole Child;
  Child.Output = OutputSlave;  // closed with the child's fixture
  // The output's terminal runs with only the flags that move the cursor
  // off: none of the keyboard's raw settings.
  termios Running = Left;
  Running.c_oflag &= ~static_cast<tcflag_t>(OCRNL | ONLRET | ONOCR | OLCUC);
  auto OutputAsLeft = [&] { return HasSettings(OutputSlave, Left); };
  // Whether OutputAsLeft() becomes `Want` within 2 s (ScaledMs); what the child
  // writes is read meanwhile.
  auto OutputBecomes = [&](bool Want) {
    char Buffer[4096];
    for (int Tries = 0; Tries < ScaledMs(2000) / 10 && OutputAsLeft() != Want; ++Tries) {
      pollfd Wait{OutputMaster, POLLIN, 0};
      if (poll(&Wait, 1, 10) == 1 && read(OutputMaster, Buffer, sizeof Buffer) <= 0) break;
    }
    return OutputAsLeft() == Want;
  };
  if (!Child.Start([] {})) {
    close(OutputMaster);
    return;
  }
  EXPECT_TRUE(HasSettings(OutputSlave, Running))
      << "OCRNL off on the output's terminal while the console runs, and no more";
  ASSERT_EQ(SignalChild(Child.Pid, SIGTSTP), 0);
  int Status = Child.Wait(true);
  ASSERT_TRUE(WIFSTOPPED(Status)) << "status " << Status;
  EXPECT_TRUE(OutputAsLeft()) << "while stopped";
  EXPECT_TRUE(Child.SettingsAsBefore());
  ASSERT_EQ(SignalChild(Child.Pid, SIGCONT), 0);
  EXPECT_TRUE(Child.BecomesRaw());
  EXPECT_TRUE(OutputBecomes(false)) << "taken over again after the continue";
  EXPECT_TRUE(HasSettings(OutputSlave, Running));
  ASSERT_EQ(SignalChild(Child.Pid, SIGTERM), 0);
  Status = Child.Wait();
  ASSERT_TRUE(WIFSIGNALED(Status)) << "status " << Status;
  EXPECT_EQ(WTERMSIG(Status), SIGTERM);
  EXPECT_TRUE(OutputAsLeft()) << "after the end by a signal";
  EXPECT_TRUE(Child.SettingsAsBefore());
  close(OutputMaster);
}

// A job stopped in the foreground (by the terminal's Ctrl+Z, or by a
// SIGTTIN or SIGTTOU that someone sent) and sent on in the background, as
// a shell's `bg` does, and again: taking the terminal over again stops it
// (SIGTTOU) each time until it is in the foreground, and the shell's
// settings stay as they are; brought to the foreground (`fg`), it takes
// the terminal over. The shell reports by its exit status.
TEST(TerminalMode, SentOnInTheBackgroundStopsAgainAndLeavesTheShellsSettings) {
  enum TShellSays : uint8_t {
    StoppedAgain = 0,
    NoStop = 20,          // the stop in the foreground stopped nothing
    NoTerminalBack = 21,  // the shell could not take the terminal back
    NotByTtou = 30,       // ended, still running or stopped by another signal 2 s after the continue
    SettingsTaken = 32,   // stopped, but the shell's settings were changed
    NotTakenOver = 33,    // not raw 2 s after it was brought to the foreground
  };
  for (const int FirstStop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(FirstStop));
    int Master = -1;
    int Slave = -1;
    if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPseudoTerminal(errno);
    const pid_t Shell = fork();
    ASSERT_GE(Shell, 0);
    if (Shell == 0) {
      termios Start{};
      const pid_t Job = StartJobAsAShellDoes(Slave, Start);
      int Status = 0;
      if (kill(Job, FirstStop) != 0 || waitpid(Job, &Status, WUNTRACED) != Job || !WIFSTOPPED(Status))
        _exit(NoStop);
      if (tcsetpgrp(Slave, getpgrp()) != 0 || tcsetattr(Slave, TCSANOW, &Start) != 0) _exit(NoTerminalBack);
      // Sent on three times: it stops again each time.
      int Says = StoppedAgain;
      for (int Round = 0; Round < 3 && Says == StoppedAgain; ++Round) {
        kill(Job, SIGCONT);
        if (!StopsByTtou(Job)) Says = NotByTtou;
        if (Says == StoppedAgain && !HasSettings(Slave, Start)) Says = SettingsTaken;
      }
      if (Says == StoppedAgain &&
          (tcsetpgrp(Slave, Job) != 0 || kill(Job, SIGCONT) != 0 || !BecomesOtherThan(Slave, Start)))
        Says = NotTakenOver;
      kill(Job, SIGKILL);
      waitpid(Job, nullptr, 0);
      _exit(Says);
    }
    ExpectShellSays(Shell, StoppedAgain);
    close(Master);
    close(Slave);
  }
}

// A job started in the background (`dropwright &`, or after `trap '' TTOU`,
// which leaves SIGTTOU ignored): the console stops it (SIGTTOU) before it
// changes the settings or writes a byte, and takes the terminal over and
// draws once it is brought to the foreground.
TEST(TerminalMode, StartedInTheBackgroundStopsUntilItIsInTheForeground) {
  enum TShellSays : uint8_t {
    TakenOverInTheForeground = 0,
    NotByTtou = 30,      // ended, still running or stopped by another signal 2 s after its start
    SettingsTaken = 32,  // stopped, but the shell's settings were changed
    Drawn = 33,          // stopped, but it wrote to the shell's screen
    NotTakenOver = 34,   // not raw 2 s after it was brought to the foreground
    NotDrawn = 35,       // raw, but nothing drawn 2 s after it was brought to the foreground
  };
  for (const bool TtouIgnored : {false, true}) {
    SCOPED_TRACE(TtouIgnored ? "SIGTTOU ignored" : "SIGTTOU as by default");
    int Master = -1;
    int Slave = -1;
    if (!OpenSizedPty(80, 24, Master, Slave)) GTEST_SKIP() << NoPseudoTerminal(errno);
    const pid_t Shell = fork();
    ASSERT_GE(Shell, 0);
    if (Shell == 0) {
      termios Start{};
      const pid_t Job = StartJobAsAShellDoes(Slave, Start, {.Foreground = false, .TtouIgnored = TtouIgnored});
      int Says = StopsByTtou(Job) ? TakenOverInTheForeground : NotByTtou;
      if (Says == TakenOverInTheForeground && !HasSettings(Slave, Start)) Says = SettingsTaken;
      if (Says == TakenOverInTheForeground && !MasterIsQuiet(Master)) Says = Drawn;
      if (Says == TakenOverInTheForeground &&
          (tcsetpgrp(Slave, Job) != 0 || kill(Job, SIGCONT) != 0 || !BecomesOtherThan(Slave, Start)))
        Says = NotTakenOver;
      if (Says == TakenOverInTheForeground && !MasterShows(Master, "drawn")) Says = NotDrawn;
      kill(Job, SIGKILL);
      waitpid(Job, nullptr, 0);
      _exit(Says);
    }
    ExpectShellSays(Shell, TakenOverInTheForeground);
    close(Master);
    close(Slave);
  }
}
