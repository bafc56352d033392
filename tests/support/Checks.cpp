#include "support/Checks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool SameSettings(const termios& A, const termios& B) {
  return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag &&
         A.c_lflag == B.c_lflag && std::memcmp(A.c_cc, B.c_cc, sizeof A.c_cc) == 0;
}

int SignalChild(pid_t Pid, int Signal) {
  if (Pid <= 0) {
    ADD_FAILURE() << "no child to signal: pid " << Pid;
    errno = ESRCH;
    return -1;
  }
  return kill(Pid, Signal);
}

bool EndsWithin(pid_t Pid, int Ms, int& Status) {
  for (int Waited = 0; Waited < Ms; Waited += 10) {
    const pid_t Done = waitpid(Pid, &Status, WNOHANG);
    if (Done != 0) return Done == Pid;
    usleep(10000);
  }
  return false;
}
