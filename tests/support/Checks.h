// Checks and waits that the tests of several parts share: a terminal's
// settings compared whole, a child process that fork gave a test
// signalled and waited for with a limit, and the limits of such waits
// made as long as the machine needs.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <iosfwd>

/// Whether `A` and `B` are the same settings: every flag and every control
/// character (the line's speed aside). In a test, EXPECT_PRED2(SameSettings,
/// A, B) shows both in full when they differ.
bool SameSettings(const termios& A, const termios& B);

/// Whether the terminal `Fd` runs with the settings `Want`, as SameSettings
/// compares them; false when its settings cannot be read.
bool HasSettings(int Fd, const termios& Want);

/// For gtest's messages: the flags (in octal, as termios.h writes them) and
/// the control characters of `Settings`.
void PrintTo(const termios& Settings, std::ostream* Out);

/// kill for a child that fork gave this test. A pid below 1 is refused, with
/// a failure: kill would take 0 for this process group and -1 for every
/// process the test may signal.
int SignalChild(pid_t Pid, int Signal);

/// `Ms` times the factor by which this build multiplies every test's time
/// limit (DROPWRIGHT_TEST_TIME_FACTOR, which CTest puts in the tests'
/// environment: 4 under an emulator; 1 without it): the limit of a wait
/// that only guards against something that never comes (a child that never
/// stops, bytes that never arrive), which a slow machine needs longer. A
/// wait for quiet, which a passing test always waits out, keeps its time.
int ScaledMs(int Ms);

/// Waits up to ScaledMs(`Ms`) milliseconds for the child `Pid`, which fork
/// gave this test, to end (or also to stop, with WUNTRACED in `Options`),
/// looking every millisecond; returns whether it did, its wait status in
/// `Status`. Returns false at once for a pid below 1, which waitpid would
/// take for any child.
bool WaitForChild(pid_t Pid, int Options, int Ms, int& Status);
