#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "Types.h"

// Whether every one of the types is TField.
template <typename TField, typename... TTypes>
constexpr bool AllAre = (std::is_same_v<TTypes, TField> && ...);

// Each field of the records has the width it is declared with; the range
// of each checked width is the test below.
static_assert(AllAre<TInt8, decltype(TBlock::X), decltype(TBlock::Y), decltype(TBlock::Orientation)>);
static_assert(
    AllAre<TUInt8, decltype(TBlock::Colour), decltype(TBoundary::Upper), decltype(TBoundary::Left),
           decltype(TBoundary::Lower), decltype(TBoundary::Right), decltype(TGameFieldCell::Colour)>);
static_assert(AllAre<TUInt16, decltype(TGameState::RowsFilled)>);
// The timers hold milliseconds beyond what 32 bits hold, either sign.
static_assert(AllAre<int64_t, decltype(TGameState::TimeTillDraw), decltype(TGameState::TimeTillFall)>);

namespace {

// Stores the range's ends and the values just and far beyond them in a
// field of type TField; each store beyond raises and leaves the field as it
// was.
template <typename TField>
void ExpectRange(int64_t Lowest, int64_t Highest) {
  TField Field;
  ASSERT_NO_THROW(Field = Lowest);
  EXPECT_EQ(int64_t{Field}, Lowest);
  ASSERT_NO_THROW(Field = Highest);
  EXPECT_EQ(int64_t{Field}, Highest);
  EXPECT_THROW(Field = Highest + 1, ERangeError);
  EXPECT_EQ(int64_t{Field}, Highest) << "a refused store leaves the field as it was";
  EXPECT_THROW(Field = Lowest - 1, ERangeError);
  EXPECT_THROW(Field = Lowest - 1000000, ERangeError);
  EXPECT_THROW(Field = Highest + 1000000, ERangeError);
  EXPECT_EQ(int64_t{Field}, Highest);
}

}  // namespace

TEST(Types, EveryCheckedWidthHoldsItsWholeRangeAndNothingBeyond) {
  struct Case {
    const char* Width;
    void (*Expect)(int64_t, int64_t);
    int64_t Lowest, Highest;
  };
  const Case Cases[] = {
      {"TInt8", ExpectRange<TInt8>, -128, 127},
      {"TUInt8", ExpectRange<TUInt8>, 0, 255},
      {"TUInt16", ExpectRange<TUInt16>, 0, 65535},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Width);
    C.Expect(C.Lowest, C.Highest);
  }
}

TEST(Types, OverflowRaisesArithmeticOverflow) {
  EXPECT_THROW(CheckedSub<int64_t>(INT64_MIN, 1), EIntOverflow);
  EXPECT_THROW(CheckedAdd<int32_t>(INT32_MAX, 1), EIntOverflow);
  EXPECT_THROW(CheckedMul<int32_t>(65536, 65536), EIntOverflow);
  EXPECT_EQ(CheckedSub<int64_t>(5, 6), -1);
  EXPECT_THROW(
      {
        try {
          CheckedAdd<int64_t>(INT64_MAX, 1);
        } catch (const Exception& Failure) {
          EXPECT_STREQ(Failure.Kind(), "EIntOverflow");
          EXPECT_STREQ(Failure.Message(), "Arithmetic overflow");
          throw;
        }
      },
      EIntOverflow);
}

TEST(Types, IndexOutsideItsArrayRaisesRangeError) {
  TGameField Field;
  EXPECT_THROW(Field[0], ERangeError) << "a field not yet built has no columns";
  Field.SetLength(GameFieldWidth);
  for (int X = 0; X < GameFieldWidth; ++X) Field[X].SetLength(GameFieldHeight);
  EXPECT_NO_THROW(Field[9][19]);
  EXPECT_THROW(Field[10][0], ERangeError);
  EXPECT_THROW(Field[0][20], ERangeError);
  EXPECT_THROW(Field[-1][0], ERangeError);
  EXPECT_THROW(Field.SetLength(11), ERangeError);
  EXPECT_THROW(
      {
        try {
          Field[0][-1];
        } catch (const Exception& Failure) {
          EXPECT_STREQ(Failure.Kind(), "ERangeError");
          EXPECT_STREQ(Failure.Message(), "Range check error");
          throw;
        }
      },
      ERangeError);
}

TEST(Types, AddAppendsUntilTheArrayIsFullAndAWalkSeesWhatWasAdded) {
  TArray<int, 3> Numbers;
  Numbers.Add(4);
  Numbers.Add(5);
  EXPECT_EQ(std::vector<int>(Numbers.begin(), Numbers.end()), (std::vector<int>{4, 5}));
  Numbers.Add(6);
  EXPECT_THROW(Numbers.Add(7), ERangeError);
  EXPECT_EQ(std::vector<int>(Numbers.begin(), Numbers.end()), (std::vector<int>{4, 5, 6}));
}
