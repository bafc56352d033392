// The failures the program can raise, and the checked arithmetic, stores and
// indexing that raise them. Only the menu catches some, those of reading the
// player's choice; every other failure ends the program with a report and
// exit status 217 (see ReportUncaughtFailure).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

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

[[noreturn]] void RaiseRangeError();
[[noreturn]] void RaiseOverflow();

/// Writes the report of a failure that nothing caught to standard output
/// (to standard error from where standard output refuses it): the address
/// line, "Kind : Message", the back-trace lines, an empty line.
/// `Failure` may be null for a failure that is not one of ours.
void ReportUncaughtFailure(const Exception* Failure, const char* Kind, const char* Message);

/// Returns `Value` as a T; raises ERangeError when it does not fit.
template <typename T, typename V>
constexpr T CheckedStore(V Value) {
  if (!std::in_range<T>(Value)) RaiseRangeError();
  return static_cast<T>(Value);
}

/// Sum, difference and product of two integers of one type; raise
/// EIntOverflow when the exact result does not fit that type.
template <typename T>
constexpr T CheckedAdd(T A, T B) {
  T Result;
  if (__builtin_add_overflow(A, B, &Result)) RaiseOverflow();
  return Result;
}
template <typename T>
constexpr T CheckedSub(T A, T B) {
  T Result;
  if (__builtin_sub_overflow(A, B, &Result)) RaiseOverflow();
  return Result;
}
template <typename T>
constexpr T CheckedMul(T A, T B) {
  T Result;
  if (__builtin_mul_overflow(A, B, &Result)) RaiseOverflow();
  return Result;
}

/// An integer field of a fixed width whose every store is range-checked.
/// It reads as a plain integer, so arithmetic on it is done in int (wide
/// enough for every value the game computes) and checked when stored back.
template <typename T>
struct TChecked {
  T Value = 0;

  constexpr TChecked() = default;
  template <typename V, typename = std::enable_if_t<std::is_integral_v<V>>>
  constexpr TChecked(V Init) : Value(CheckedStore<T>(Init)) {}
  template <typename V, typename = std::enable_if_t<std::is_integral_v<V>>>
  constexpr TChecked& operator=(V NewValue) {
    Value = CheckedStore<T>(NewValue);
    return *this;
  }
  constexpr operator T() const { return Value; }
};

using TInt8 = TChecked<int8_t>;
using TUInt8 = TChecked<uint8_t>;
using TUInt16 = TChecked<uint16_t>;

/// An array of up to `Capacity` elements whose length is set at run time and
/// whose every index is checked against that length. It holds its elements
/// in place, so copying it copies them and it never allocates.
template <typename T, std::size_t Capacity>
struct TArray {
  T Items[Capacity] = {};
  std::size_t Count = 0;

  /// Sets the length to `NewLength` elements, all value-initialised; raises
  /// ERangeError when it exceeds the capacity.
  constexpr void SetLength(std::size_t NewLength) {
    if (NewLength > Capacity) RaiseRangeError();
    for (std::size_t I = 0; I < Capacity; ++I) Items[I] = T{};
    Count = NewLength;
  }
  constexpr std::size_t Length() const { return Count; }

  /// Appends `Item` after the last element; raises ERangeError when the
  /// array holds `Capacity` elements already.
  constexpr void Add(const T& Item) {
    if (Count >= Capacity) RaiseRangeError();
    Items[Count] = Item;
    ++Count;
  }

  /// The elements from the first to the last, for a range-based for: a walk
  /// that needs no index, so none to check.
  constexpr const T* begin() const { return Items; }
  constexpr const T* end() const { return Items + Count; }

  /// The element at `Index`; raises ERangeError unless 0 <= Index < Length().
  constexpr T& operator[](int64_t Index) { return Items[CheckIndex(Index)]; }
  constexpr const T& operator[](int64_t Index) const { return Items[CheckIndex(Index)]; }

private:
  constexpr std::size_t CheckIndex(int64_t Index) const {
    if (Index < 0 || static_cast<std::size_t>(Index) >= Count) RaiseRangeError();
    return static_cast<std::size_t>(Index);
  }
};
