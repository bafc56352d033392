#include "Errors.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

Exception::Exception(const char* Message) : FMessage(Message) { FTraceDepth = backtrace(FTrace, MaxTrace); }

void RaiseRangeError() { throw ERangeError(); }

void RaiseOverflow() { throw EIntOverflow(); }

namespace {

// Where the report goes: standard output, or standard error once standard
// output has refused it (closed, or a full disk), so that the report of a
// failure to write is not lost with the output.
int ReportFd = STDOUT_FILENO;

// The report is written directly, past the console: it must reach the
// terminal even when the console's own state is what failed.
void WriteOut(const char* Text, std::size_t Length) {
  while (Length > 0) {
    ssize_t Written = write(ReportFd, Text, Length);
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) {
      if (ReportFd != STDOUT_FILENO) return;
      ReportFd = STDERR_FILENO;
      continue;
    }
    Text += Written;
    Length -= static_cast<std::size_t>(Written);
  }
}

void WriteOut(const char* Text) { WriteOut(Text, std::strlen(Text)); }

// A code address as eight hexadecimal digits: its offset inside the program
// file, which is what addr2line takes for a position-independent program.
void FormatAddress(void* Address, char (&Out)[16]) {
  uintptr_t Value = reinterpret_cast<uintptr_t>(Address);
  Dl_info Info;
  if (dladdr(Address, &Info) != 0 && Info.dli_fbase != nullptr)
    Value -= reinterpret_cast<uintptr_t>(Info.dli_fbase);
  std::snprintf(Out, sizeof Out, "%08lX", static_cast<unsigned long>(Value & 0xFFFFFFFFu));
}

}  // namespace

void ReportUncaughtFailure(const Exception* Failure, const char* Kind, const char* Message) {
  // The console may have left the cursor anywhere on a line: start at its
  // left edge on a terminal, on a line of its own in a file.
  WriteOut(isatty(STDOUT_FILENO) != 0 ? "\r" : "\n");
  char Address[16] = "00000000";
  // Frame 0 is the Exception constructor itself. The address line names the
  // frame above it, which lies inside the checking routine that raised the
  // failure; the back-trace lines lead on from there to its callers.
  int First = 1;
  if (Failure != nullptr && Failure->TraceDepth() > First) FormatAddress(Failure->Trace()[First], Address);
  WriteOut("An unhandled exception occurred at $");
  WriteOut(Address);
  WriteOut(" :\n");
  WriteOut(Kind);
  WriteOut(" : ");
  WriteOut(Message);
  WriteOut("\n");
  if (Failure != nullptr) {
    for (int I = First; I < Failure->TraceDepth(); ++I) {
      FormatAddress(Failure->Trace()[I], Address);
      WriteOut("  $");
      WriteOut(Address);
      WriteOut("\n");
    }
  }
  WriteOut("\n");
}
