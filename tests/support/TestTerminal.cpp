/*
 * Gives a console one side of two pipes or of a pseudo-terminal, while the test keeps the other
 * side. An Open function fills the four descriptors, starts the reader thread, and, except in
 * OpenPty, initialises the console last, so that its first output is already being read. The
 * reader and Drain both pull from ScreenFd into Output, with Lock guarding Output and ScreenEnded.
 * A byte on the stop pipe ends the reader before the descriptors are closed.
 */
#include "support/TestTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "console/Console.h"
#include "support/Checks.h"

namespace {

// Room for the output of many frames, kept from the start so that the
// reader thread does not allocate while a test counts allocations.
constexpr std::size_t OutputReserve = std::size_t{1} << 20;

}  // namespace

// The console finishes first, while its descriptors are open and the reader still empties what it
// sends; closing comes last, once no thread polls them.
TestTerminal::~TestTerminal() {
  ConsoleDone();
  StopReading();
  for (int Fd : {KeyboardFd, ScreenFd, ConsoleInFd, ConsoleOutFd})
    if (Fd >= 0) close(Fd);
}

void TestTerminal::Type(std::string_view Bytes) const {
  if (write(KeyboardFd, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size()))
    throw std::runtime_error("typing failed");
}

void TestTerminal::CloseKeyboard() {
  close(KeyboardFd);
  // With -1 the destructor skips it, rather than closing a number that may since belong to another
  // file.
  KeyboardFd = -1;
}

void TestTerminal::ReadAvailable() {
  char Buffer[4096];
  while (!ScreenEnded) {
    pollfd Wait{ScreenFd, POLLIN, 0};
    // The timeout of 0 means this never waits, so Lock is held only while there is output to take.
    if (poll(&Wait, 1, 0) <= 0) return;
    if ((Wait.revents & POLLIN) == 0) {
      // Hung up with nothing left (a pseudo-terminal whose other side closed).
      ScreenEnded = (Wait.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      return;
    }
    ssize_t Count = read(ScreenFd, Buffer, sizeof Buffer);
    if (Count <= 0) {
      // An interrupted read is tried again; end of file or another error ends the loop for good.
      ScreenEnded = !(Count < 0 && errno == EINTR);
      continue;
    }
    Output.append(Buffer, static_cast<size_t>(Count));
  }
}

std::string TestTerminal::Drain() {
  std::lock_guard<std::mutex> Held(Lock);
  ReadAvailable();
  // Copied, not moved, so that Output keeps the capacity StartReading reserved.
  std::string Result = Output;
  Output.clear();
  return Result;
}

std::string TestTerminal::DrainUntil(std::string_view Part) {
  std::string Sent = Drain();
  // The search covers everything gathered so far, so a Part split between two drains is found.
  // With ScaledMs(2000) at 2000, that is up to 200 waits of 10 ms.
  for (int Tries = 0; Tries < ScaledMs(2000) / 10 && Sent.find(Part) == std::string::npos; ++Tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Sent += Drain();
  }
  return Sent;
}

void TestTerminal::StartReading() {
  Output.reserve(OutputReserve);
  if (pipe(StopFds) != 0) throw std::runtime_error("pipe failed");
  Reader = std::thread([this] {
    for (;;) {
      pollfd Wait[2] = {{StopFds[0], POLLIN, 0}, {ScreenFd, POLLIN, 0}};
      bool Ended = false;
      {
        std::lock_guard<std::mutex> Held(Lock);
        Ended = ScreenEnded;
      }
      // After the screen has ended only the stop pipe is polled, since a hung-up descriptor would
      // make poll return at once, again and again.
      if (poll(Wait, Ended ? 1 : 2, -1) < 0 && errno != EINTR) return;
      if (Wait[0].revents != 0) return;
      std::lock_guard<std::mutex> Held(Lock);
      ReadAvailable();
    }
  });
}

void TestTerminal::StopReading() {
  if (Reader.joinable()) {
    // Without this byte the reader could sleep in poll forever and join would never return.
    if (write(StopFds[1], "s", 1) != 1) std::terminate();
    Reader.join();
  }
  for (int& Fd : StopFds) {
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }
}

void OpenPipeConsole(TestTerminal& Terminal) {
  int Input[2];
  int Output[2];
  if (pipe(Input) != 0 || pipe(Output) != 0) throw std::runtime_error("pipe failed");
  Terminal.ConsoleInFd = Input[0];
  Terminal.KeyboardFd = Input[1];
  Terminal.ScreenFd = Output[0];
  Terminal.ConsoleOutFd = Output[1];
  fcntl(Output[1], F_SETPIPE_SZ, 1 << 20);
  Terminal.StartReading();
  ConsoleInit(Terminal.ConsoleInFd, Terminal.ConsoleOutFd);
}

bool OpenSizedPty(int Width, int Height, int& Master, int& Slave) {
  winsize Size{};
  Size.ws_col = static_cast<unsigned short>(Width);
  Size.ws_row = static_cast<unsigned short>(Height);
  return openpty(&Master, &Slave, nullptr, nullptr, &Size) == 0;
}

bool PseudoTerminalsAvailable() {
  int Master;
  int Slave;
  if (!OpenSizedPty(80, 24, Master, Slave)) return false;
  close(Master);
  close(Slave);
  return true;
}

bool OpenPty(TestTerminal& Terminal, int Width, int Height) {
  int Master;
  int Slave;
  if (!OpenSizedPty(Width, Height, Master, Slave)) return false;
  Terminal.KeyboardFd = Master;
  // Duplicated so that each field owns a descriptor of its own, which the destructor closes once.
  Terminal.ScreenFd = dup(Master);
  Terminal.ConsoleInFd = Slave;
  Terminal.ConsoleOutFd = dup(Slave);
  Terminal.StartReading();
  return true;
}

bool OpenPtyConsole(TestTerminal& Terminal, int Width, int Height) {
  if (!OpenPty(Terminal, Width, Height)) return false;
  ConsoleInit(Terminal.ConsoleInFd, Terminal.ConsoleOutFd);
  return true;
}

std::string NoPseudoTerminal(int Error) {
  return std::string("skipped: no pseudo-terminal can be opened here (") + std::strerror(Error) + ")";
}

std::string ReadWaitingKeys() {
  std::string Keys;
  while (KeyPressed()) Keys += ReadKey();
  return Keys;
}
