// Checked stores, arithmetic and arrays: a value that does not fit the
// field it is stored in, an arithmetic result outside its type and an index
// outside its array raise ERangeError or EIntOverflow (Errors.h) instead of
// going on with a wrong value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Errors.h"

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
