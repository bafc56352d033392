#include "support/TestTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "console/Console.h"

TestTerminal::~TestTerminal() {
  ConsoleDone();
  for (int Fd : {KeyboardFd, ScreenFd, ConsoleInFd, ConsoleOutFd})
    if (Fd >= 0) close(Fd);
}

void TestTerminal::Type(std::string_view Bytes) const {
  if (write(KeyboardFd, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size()))
    throw std::runtime_error("typing failed");
}

void TestTerminal::CloseKeyboard() {
  close(KeyboardFd);
  KeyboardFd = -1;
}

std::string TestTerminal::Drain() const {
  std::string Result;
  char Buffer[4096];
  for (;;) {
    pollfd Wait{ScreenFd, POLLIN, 0};
    if (poll(&Wait, 1, 0) <= 0 || !(Wait.revents & POLLIN)) break;
    ssize_t Count = read(ScreenFd, Buffer, sizeof Buffer);
    if (Count <= 0) break;
    Result.append(Buffer, static_cast<size_t>(Count));
  }
  return Result;
}

void OpenPipeConsole(TestTerminal& Terminal) {
  int Input[2], Output[2];
  if (pipe(Input) != 0 || pipe(Output) != 0) throw std::runtime_error("pipe failed");
  Terminal.ConsoleInFd = Input[0];
  Terminal.KeyboardFd = Input[1];
  Terminal.ScreenFd = Output[0];
  Terminal.ConsoleOutFd = Output[1];
  fcntl(Output[1], F_SETPIPE_SZ, 1 << 20);
  ConsoleInit(Terminal.ConsoleInFd, Terminal.ConsoleOutFd);
}

void OpenPtyConsole(TestTerminal& Terminal, int Width, int Height) {
  int Master, Slave;
  winsize Size{};
  Size.ws_col = static_cast<unsigned short>(Width);
  Size.ws_row = static_cast<unsigned short>(Height);
  if (openpty(&Master, &Slave, nullptr, nullptr, &Size) != 0) throw std::runtime_error("openpty failed");
  Terminal.KeyboardFd = Master;
  Terminal.ScreenFd = dup(Master);
  Terminal.ConsoleInFd = Slave;
  Terminal.ConsoleOutFd = dup(Slave);
  ConsoleInit(Terminal.ConsoleInFd, Terminal.ConsoleOutFd);
}
