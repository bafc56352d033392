#include "support/ChildConsole.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Errors.h"
#include "console/Console.h"
#include "support/Checks.h"
#include "support/TestTerminal.h"

ChildConsole::~ChildConsole() {
  if (Pid > 0) {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
  }
  for (int Fd : {Master, Slave, Output, Input, Acks})
    if (Fd >= 0) close(Fd);
}

bool ChildConsole::Start(const std::function<void()>& Prepare) {
  StartChild(Prepare);
  return Started && Pid > 0;
}

[[noreturn]] void ChildConsole::RunChild(const std::function<void()>& Prepare, const int (&Ready)[2]) const {
  rlimit NoCore{0, 0};
  if (setrlimit(RLIMIT_CORE, &NoCore) != 0) _exit(4);  // SIGQUIT would dump a core
  close(Ready[0]);
  if (OwnSession ? setsid() < 0 || ioctl(Slave, TIOCSCTTY, 0) != 0 : setpgid(0, 0) != 0) _exit(5);
  // Whatever the test runner ignores, the child starts from the defaults.
  for (int Signal = 1; Signal < NSIG; ++Signal) {
    struct sigaction Now {};
    if (sigaction(Signal, nullptr, &Now) == 0 && Now.sa_handler == SIG_IGN) signal(Signal, SIG_DFL);
  }
  Prepare();
  ConsoleInit(Input >= 0 ? Input : Slave, Output >= 0 ? Output : Slave);
  CursorOff();
  if (write(Ready[1], "r", 1) != 1) _exit(3);
  try {
    while (WaitForKey()) {
      char Key = ReadKey();
      if (Key == 'q') break;
      if (Key == 'w') WriteText("written");
      if (Key == 'n') WriteLn();
      if (Key == 'c') ClrScr();
      if (Key == 'f')
        for (;;) WriteText("filling a terminal that nobody reads ");
      if (write(Ready[1], "k", 1) != 1) _exit(7);
    }
    ConsoleDone();
  } catch (const EInOutError& Failure) {
    // As the program's way out after a failure: the settings back, 217.
    ConsoleRestore();
    _exit(Failure.Failure() == TInOutFailure::WriteFailed ? WriteFailedStatus : 6);
  }
  _exit(0);
}

void ChildConsole::StartChild(const std::function<void()>& Prepare) {
  if (!OpenSizedPty(80, Height, Master, Slave)) GTEST_SKIP() << NoPseudoTerminal(errno);
  ASSERT_EQ(tcgetattr(Slave, &Before), 0);
  if (Left) Left(Before);
  ASSERT_EQ(tcsetattr(Slave, TCSANOW, &Before), 0);
  ASSERT_EQ(tcgetattr(Slave, &Before), 0);  // as the terminal took them
  int Ready[2];
  ASSERT_EQ(pipe(Ready), 0);
  Pid = fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) RunChild(Prepare, Ready);
  close(Ready[1]);
  Acks = Ready[0];
  char Byte;
  ASSERT_EQ(read(Acks, &Byte, 1), 1);
  Started = true;
}

bool ChildConsole::Type(std::string_view Keys) const {
  if (write(Master, Keys.data(), Keys.size()) != static_cast<ssize_t>(Keys.size())) return false;
  for (size_t Handled = 0; Handled < Keys.size(); ++Handled) {
    pollfd Ack{Acks, POLLIN, 0};
    char Byte;
    if (poll(&Ack, 1, ScaledMs(5000)) != 1 || read(Acks, &Byte, 1) != 1) return false;
  }
  return true;
}

int ChildConsole::Wait(bool Stopped) {
  int Status = 0;
  if (Pid <= 0) {  // waitpid would take -1 for any child
    ADD_FAILURE() << "no child to wait for";
    return -1;
  }
  if (WaitForChild(Pid, Stopped ? WUNTRACED : 0, 5000, Status)) {
    if (!WIFSTOPPED(Status)) Pid = -1;
    return Status;
  }
  ADD_FAILURE() << "the child did not end";
  return -1;
}

std::string ChildConsole::Rest() {
  if (Slave >= 0) close(Slave);
  Slave = -1;
  std::string Bytes;
  char Buffer[4096];
  for (;;) {
    pollfd Wait{Master, POLLIN, 0};
    if (poll(&Wait, 1, ScaledMs(5000)) <= 0) return Bytes;
    const ssize_t Count = read(Master, Buffer, sizeof Buffer);
    if (Count <= 0) return Bytes;
    Bytes.append(Buffer, static_cast<size_t>(Count));
  }
}

bool ChildConsole::SettingsAsBefore() const { return HasSettings(Slave, Before); }

bool ChildConsole::BecomesRaw() const {
  for (int Tries = 0; Tries < ScaledMs(2000) * 10; ++Tries) {
    if (!SettingsAsBefore()) return true;
    usleep(100);
  }
  return false;
}

std::string ChildConsole::Screen(int QuietMs, std::string_view Until) const {
  std::string Bytes;
  char Buffer[4096];
  for (;;) {
    if (!Until.empty() && Bytes.find(Until) != std::string::npos) return Bytes;
    pollfd Wait{Master, POLLIN, 0};
    if (poll(&Wait, 1, QuietMs) <= 0) return Bytes;
    ssize_t Count = read(Master, Buffer, sizeof Buffer);
    if (Count <= 0) return Bytes;
    Bytes.append(Buffer, static_cast<size_t>(Count));
  }
}

pid_t StartJobAsAShellDoes(int Slave, termios& Start, const TJobStart& How) {
  if (setsid() < 0 || ioctl(Slave, TIOCSCTTY, 0) != 0) _exit(10);
  signal(SIGTTOU, SIG_IGN);
  int Go[2];
  int Drawn[2];  // a byte from the job once "drawn" is written
  if (pipe(Go) != 0 || pipe(Drawn) != 0) _exit(11);
  const pid_t Job = fork();
  if (Job == 0) {
    close(Go[1]);
    close(Drawn[0]);
    signal(SIGTTOU, SIG_DFL);
    for (int Signal = 1; Signal < NSIG; ++Signal) {
      struct sigaction Now {};
      if (sigaction(Signal, nullptr, &Now) == 0 && Now.sa_handler == SIG_IGN) signal(Signal, SIG_DFL);
    }
    if (How.TtouIgnored) signal(SIGTTOU, SIG_IGN);
    char Byte;
    if (setpgid(0, 0) != 0 || read(Go[0], &Byte, 1) != 1) _exit(12);  // in the foreground now, if so started
    alarm(20);
    ConsoleInit(Slave, How.Output >= 0 ? How.Output : Slave);
    close(Go[0]);
    WriteText("drawn");
    // Only a shell that started the job in the foreground waits for this.
    if (How.Foreground && write(Drawn[1], "d", 1) != 1) _exit(13);
    close(Drawn[1]);
    for (;;) pause();
  }
  close(Go[0]);
  close(Drawn[1]);
  setpgid(Job, Job);
  if (tcgetattr(Slave, &Start) != 0 || (How.Foreground && tcsetpgrp(Slave, Job) != 0) ||
      write(Go[1], "g", 1) != 1)
    _exit(14);
  close(Go[1]);
  if (!How.Foreground) {
    close(Drawn[0]);
    return Job;
  }
  // Not before the job has written "drawn": on a slow machine (under an
  // emulator) the settings change well before it, and a shell that took
  // the terminal back then would leave the job to draw in the background.
  // The job's end (its alarm) ends the wait too.
  char Byte = 0;
  termios Seen{};
  const bool Written = read(Drawn[0], &Byte, 1) == 1;
  close(Drawn[0]);
  if (!Written || tcgetattr(Slave, &Seen) != 0 || Seen.c_lflag == Start.c_lflag) _exit(15);
  return Job;
}
