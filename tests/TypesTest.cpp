#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "Types.h"

// Whether every one of the types is TField.
template <typename TField, typename... TTypes>
constexpr bool AllAre = (std::is_same_v<TTypes, TField> && ...);

// Each field of the records has the width it is declared with; the range
// of each checked width is tested with the checked fields (CheckedTest.cpp).
static_assert(AllAre<TInt8, decltype(TBlock::X), decltype(TBlock::Y), decltype(TBlock::Orientation)>);
static_assert(
    AllAre<TUInt8, decltype(TBlock::Colour), decltype(TBoundary::Upper), decltype(TBoundary::Left),
           decltype(TBoundary::Lower), decltype(TBoundary::Right), decltype(TGameFieldCell::Colour)>);
static_assert(AllAre<TUInt16, decltype(TGameState::RowsFilled)>);
// The timers hold milliseconds beyond what 32 bits hold, either sign.
static_assert(AllAre<int64_t, decltype(TGameState::TimeTillDraw), decltype(TGameState::TimeTillFall)>);
