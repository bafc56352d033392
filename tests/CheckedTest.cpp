// The checked fields, arithmetic and arrays: every store, result and index
// that does not fit raises its failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Checked.h"
#include "Types.h"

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
  // The sum is worked out in int64_t, so the store is handed 256 for TUInt8, not a value already
  // wrapped to 0.
  EXPECT_THROW(Field = Highest + 1, ERangeError);
  EXPECT_EQ(int64_t{Field}, Highest) << "a refused store leaves the field as it was";
  EXPECT_THROW(Field = Lowest - 1, ERangeError);
  // Far values catch a check made only after narrowing: 255 + 1000000 keeps 63 in its low eight
  // bits, which would look in range.
  EXPECT_THROW(Field = Lowest - 1000000, ERangeError);
  EXPECT_THROW(Field = Highest + 1000000, ERangeError);
  EXPECT_EQ(int64_t{Field}, Highest);
}

}  // namespace

TEST(Checked, EveryCheckedWidthHoldsItsWholeRangeAndNothingBeyond) {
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
    // A failed ASSERT in ExpectRange returns from that helper only, so the remaining widths are
    // still tried.
    C.Expect(C.Lowest, C.Highest);
  }
}

TEST(Checked, OverflowRaisesArithmeticOverflow) {
  EXPECT_THROW(CheckedSub<int64_t>(INT64_MIN, 1), EIntOverflow);
  EXPECT_THROW(CheckedAdd<int32_t>(INT32_MAX, 1), EIntOverflow);
  // The product is 2 to the 32nd, whose low 32 bits are all zero: a wrapped result would be a
  // plausible 0.
  EXPECT_THROW(CheckedMul<int32_t>(65536, 65536), EIntOverflow);
  EXPECT_EQ(CheckedSub<int64_t>(5, 6), -1);
  EXPECT_THROW(
      {
        try {
          CheckedAdd<int64_t>(INT64_MAX, 1);
        } catch (const Exception& Failure) {
          EXPECT_STREQ(Failure.Kind(), "EIntOverflow");
          EXPECT_STREQ(Failure.Message(), "Arithmetic overflow");
          // The bare rethrow keeps the exception's own type for the outer EXPECT_THROW, which also
          // fails if nothing was thrown and the checks in this handler never ran.
          throw;
        }
      },
      EIntOverflow);
}

TEST(Checked, IndexOutsideItsArrayRaisesRangeError) {
  TGameField Field;
  EXPECT_THROW(Field[0], ERangeError) << "a field not yet built has no columns";
  Field.SetLength(GameFieldWidth);
  for (int X = 0; X < GameFieldWidth; ++X) Field[X].SetLength(GameFieldHeight);
  // Column 9 and row 19 are the last of 10 columns and 20 rows; the next three lines step just
  // outside.
  EXPECT_NO_THROW(Field[9][19]);
  EXPECT_THROW(Field[10][0], ERangeError);
  EXPECT_THROW(Field[0][20], ERangeError);
  EXPECT_THROW(Field[-1][0], ERangeError);
  EXPECT_THROW(Field.SetLength(11), ERangeError);
  EXPECT_THROW(
      {
        try {
          // Column 0 exists, so here it is the column's own check of the row that raises.
          Field[0][-1];
        } catch (const Exception& Failure) {
          EXPECT_STREQ(Failure.Kind(), "ERangeError");
          EXPECT_STREQ(Failure.Message(), "Range check error");
          throw;
        }
      },
      ERangeError);
}

TEST(Checked, AddAppendsUntilTheArrayIsFullAndAWalkSeesWhatWasAdded) {
  TArray<int, 3> Numbers;
  Numbers.Add(4);
  Numbers.Add(5);
  // The walk ends after the two added numbers, not at the capacity of three.
  EXPECT_EQ(std::vector<int>(Numbers.begin(), Numbers.end()), (std::vector<int>{4, 5}));
  Numbers.Add(6);
  EXPECT_THROW(Numbers.Add(7), ERangeError);
  // The refused 7 has neither replaced a number nor lengthened the walk.
  EXPECT_EQ(std::vector<int>(Numbers.begin(), Numbers.end()), (std::vector<int>{4, 5, 6}));
}
