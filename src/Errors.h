// The failures the program can raise and the report of one that nothing
// catches. Only the menu catches some, those of reading the player's
// choice; every other failure ends the program with a report and exit
// status 217 (see ReportUncaughtFailure). The checked stores, arithmetic
// and arrays that raise range errors and overflows are in Checked.h.
#pragma once

#include <cstdint>

/// The base of every failure the program raises. `Kind` names the failure in
/// the report ("ERangeError"), `Message` says what went wrong. The chain of
/// calls that made it is taken when it is made.
class Exception {
public:
  explicit Exception(const char* Message);
  virtual ~Exception() = default;
  virtual const char* Kind() const { return "Exception"; }
  const char* Message() const { return FMessage; }
  void* const* Trace() const { return FTrace; }
  int TraceDepth() const { return FTraceDepth; }

private:
  static constexpr int MaxTrace = 16;
  const char* FMessage;
  void* FTrace[MaxTrace] = {};
  int FTraceDepth = 0;
};

/// A value that does not fit the field it is stored in, or an index outside
/// its array.
class ERangeError : public Exception {
public:
  ERangeError() : Exception("Range check error") {}
  const char* Kind() const override { return "ERangeError"; }
};

/// An arithmetic result outside the range of its type.
class EIntOverflow : public Exception {
public:
  EIntOverflow() : Exception("Arithmetic overflow") {}
  const char* Kind() const override { return "EIntOverflow"; }
};

/// What failed in an EInOutError.
enum class TInOutFailure : uint8_t {
  InvalidNumber,  // a number's text that is not a valid unsigned number
  ReadFailed,     // the input cannot be read (a directory, open only for writing)
  WriteFailed,    // the output cannot be written any more (closed, full, gone)
};

/// A failure of input or output; `Failure` says which, and gives the message.
class EInOutError : public Exception {
public:
  explicit EInOutError(TInOutFailure What = TInOutFailure::InvalidNumber)
      : Exception(MessageOf(What)), FFailure(What) {}
  const char* Kind() const override { return "EInOutError"; }
  TInOutFailure Failure() const { return FFailure; }

private:
  static const char* MessageOf(TInOutFailure What) {
    switch (What) {
      case TInOutFailure::ReadFailed: return "Disk read error";
      case TInOutFailure::WriteFailed: return "Disk write error";
      case TInOutFailure::InvalidNumber: break;
    }
    return "Invalid numeric format";
  }
  TInOutFailure FFailure;
};

/// Raise ERangeError and EIntOverflow: the failures of the checked stores,
/// arithmetic and arrays of Checked.h.
[[noreturn]] void RaiseRangeError();
[[noreturn]] void RaiseOverflow();

/// Writes the report of a failure that nothing caught to standard output
/// (to standard error from where standard output refuses it): the address
/// line, "Kind : Message", the back-trace lines, an empty line.
/// `Failure` may be null for a failure that is not one of ours.
void ReportUncaughtFailure(const Exception* Failure, const char* Kind, const char* Message);
