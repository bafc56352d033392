/*
 * Turns a broken property or failed system call into an abort, and ties a console's two
 * descriptors to one object's lifetime.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "console/Console.h"

void Require(bool Holds, const char* What) {
  if (Holds) return;
  std::fprintf(stderr, "property broken: %s\n", What);
  std::abort();
}

PipeConsole::PipeConsole(const uint8_t* Bytes, std::size_t Count) {
  int Ends[2];
  Require(pipe(Ends) == 0, "pipe");
  Input = Ends[0];
  std::size_t Written = 0;
  // Nothing reads the pipe yet, so a write beyond its buffer would block here forever.
  while (Written < Count) {
    ssize_t Now = write(Ends[1], Bytes + Written, Count - Written);
    Require(Now > 0, "write to the pipe");
    Written += static_cast<std::size_t>(Now);
  }
  Require(close(Ends[1]) == 0, "close the pipe");
  Output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  Require(Output >= 0, "open /dev/null");
  ConsoleInit(Input, Output);
}

PipeConsole::~PipeConsole() {
  // Comes first, while both descriptors are still open.
  ConsoleDone();
  Require(close(Input) == 0 && close(Output) == 0, "close the console's ends");
}
