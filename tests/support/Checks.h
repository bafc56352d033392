// Checks and waits that the tests of several parts share: a terminal's
// settings compared, and a child process that fork gave a test signalled
// and waited for.
#pragma once

#include <sys/types.h>
#include <termios.h>

/// Whether `A` and `B` are the same settings: every flag and every
/// control character.
bool SameSettings(const termios& A, const termios& B);

/// kill for a child that fork gave this test. A pid below 1 is refused, with
/// a failure: kill would take 0 for this process group and -1 for every
/// process the test may signal.
int SignalChild(pid_t Pid, int Signal);

/// Waits up to `Ms` milliseconds for the child `Pid` to end; returns whether
/// it did, its wait status in `Status`.
bool EndsWithin(pid_t Pid, int Ms, int& Status);
