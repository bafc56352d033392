/*
 * Helps tests compare terminal settings and control child processes without hanging or signalling
 * the wrong process. WaitForChild stretches its limit through ScaledMs, whose factor is read from
 * the environment once.
 */
#include "support/Checks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace {

// Read once at load, before any test forks (a child then only reads it).
int ReadTimeFactor() {
  const char* Text = std::getenv("DROPWRIGHT_TEST_TIME_FACTOR");
  const long Factor = Text != nullptr ? std::strtol(Text, nullptr, 10) : 1;
  // Text that is no number gives 0 from strtol, so it falls back to 1, as does 101.
  return Factor >= 1 && Factor <= 100 ? static_cast<int>(Factor) : 1;
}
const int TimeFactor = ReadTimeFactor();

}  // namespace

int ScaledMs(int Ms) { return Ms * TimeFactor; }

bool SameSettings(const termios& A, const termios& B) {
  return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag &&
         A.c_lflag == B.c_lflag && std::memcmp(A.c_cc, B.c_cc, sizeof A.c_cc) == 0;
}

bool HasSettings(int Fd, const termios& Want) {
  termios Now{};
  return tcgetattr(Fd, &Now) == 0 && SameSettings(Now, Want);
}

void PrintTo(const termios& Settings, std::ostream* Out) {
  *Out << std::oct << "{c_iflag 0" << Settings.c_iflag << ", c_oflag 0" << Settings.c_oflag << ", c_cflag 0"
       << Settings.c_cflag << ", c_lflag 0" << Settings.c_lflag << std::dec << ", c_cc";
  // cc_t is a character type; without the cast the stream would print raw control characters.
  for (const cc_t Character : Settings.c_cc) *Out << " " << static_cast<unsigned>(Character);
  *Out << "}";
}

int SignalChild(pid_t Pid, int Signal) {
  if (Pid <= 0) {
    ADD_FAILURE() << "no child to signal: pid " << Pid;
    errno = ESRCH;
    return -1;
  }
  return kill(Pid, Signal);
}

bool WaitForChild(pid_t Pid, int Options, int Ms, int& Status) {
  if (Pid <= 0) return false;
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(Ms));
  for (;;) {
    // With WNOHANG, 0 means nothing to report yet; -1 is an error and ends the wait as false.
    const pid_t Done = waitpid(Pid, &Status, WNOHANG | Options);
    if (Done != 0) return Done == Pid;
    // Checked after waitpid, so even a limit of 0 looks once.
    if (std::chrono::steady_clock::now() >= Limit) return false;
    usleep(1000);
  }
}
