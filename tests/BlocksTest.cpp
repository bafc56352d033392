#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Blocks.h"
#include "BlocksInternal.h"
#include "console/Random.h"
#include "support/BlockFixture.h"

namespace {

// The fill routine of one kind. Its shapes, its extents and where a new
// block stands follow from the kind's drawings (ShapeCellsOf).
struct KindCase {
  TBlockId Id;
  void (*Fill)(TBlock&);
};

const KindCase Kinds[] = {{TBlockO, FillBlockO}, {TBlockI, FillBlockI}, {TBlockT, FillBlockT},
                          {TBlockS, FillBlockS}, {TBlockZ, FillBlockZ}, {TBlockJ, FillBlockJ},
                          {TBlockL, FillBlockL}};

// The smallest rectangle around `Cells`: what CalculateBoundary must find
// for a pattern with those cells set.
TExtent ExtentOfCells(const TCellSet& Cells) {
  TExtent Extent{MaxBlockSize, MaxBlockSize, -1, -1};
  for (auto [X, Y] : Cells) {
    Extent.Upper = std::min(Extent.Upper, Y);
    Extent.Left = std::min(Extent.Left, X);
    Extent.Lower = std::max(Extent.Lower, Y);
    Extent.Right = std::max(Extent.Right, X);
  }
  return Extent;
}

// A block whose every field differs from what any routine here would write,
// its cells four full 4 x 4 matrices.
TBlock DirtyBlock() {
  TBlock Block;
  Block.X = -7;
  Block.Y = 11;
  Block.Colour = 200;
  Block.Id = static_cast<TBlockId>('K');
  Block.Orientation = 2;
  Block.Boundary = {9, 8, 7, 6};
  Block.Cells.SetLength(4);
  for (int O = 0; O < 4; ++O) {
    Block.Cells[O].SetLength(4);
    for (int X = 0; X < 4; ++X) {
      Block.Cells[O][X].SetLength(4);
      for (int Y = 0; Y < 4; ++Y) Block.Cells[O][X][Y] = true;
    }
  }
  return Block;
}

TBlock FilledBlock(const KindCase& Kind, int Orientation) {
  TBlock Block;
  Kind.Fill(Block);
  Block.Id = Kind.Id;
  Block.Orientation = Orientation;
  CalculateBoundary(Block);
  return Block;
}

}  // namespace

TEST(BlockShapes, FillWritesTheTabledPatternsOverAnyEarlierCells) {
  for (const KindCase& Kind : Kinds) {
    SCOPED_TRACE(KindName(Kind.Id));
    TBlock Block = DirtyBlock();
    Kind.Fill(Block);
    ASSERT_EQ(Block.Cells.Length(), 4u);
    for (int O = 0; O < 4; ++O) {
      SCOPED_TRACE("orientation " + std::to_string(O));
      const TBlockMatrix& Matrix = Block.Cells[O];
      const int Size = ShapeSizeOf(Kind.Id);
      ASSERT_EQ(Matrix.Length(), static_cast<std::size_t>(Size));
      for (int X = 0; X < Size; ++X) EXPECT_EQ(Matrix[X].Length(), static_cast<std::size_t>(Size));
      Block.Orientation = O;
      EXPECT_EQ(MatrixCellsOf(Block), ShapeCellsOf(Kind.Id, O));
    }
  }
}

TEST(BlockShapes, FillTouchesNoOtherField) {
  for (const KindCase& Kind : Kinds) {
    SCOPED_TRACE(KindName(Kind.Id));
    TBlock Block = DirtyBlock();
    TBlock Before = Block;
    Kind.Fill(Block);
    Before.Cells = Block.Cells;
    ExpectSameBlock(Before, Block);
  }
}

TEST(BlockShapes, OccupiedCellsComeColumnByColumn) {
  // Column by column from the left, top to bottom within a column: the
  // order in which the game tests, locks and draws a block's cells. A set
  // of cells holds its pairs in that order.
  for (const KindCase& Kind : Kinds) {
    for (int O = 0; O < 4; ++O) {
      SCOPED_TRACE(KindName(Kind.Id) + ", orientation " + std::to_string(O));
      using TCellList = std::vector<std::pair<int, int>>;
      TCellList Got;
      for (const TMatrixCell& Cell : OccupiedCells(FilledBlock(Kind, O))) Got.emplace_back(Cell.X, Cell.Y);
      const TCellSet Want = ShapeCellsOf(Kind.Id, O);
      EXPECT_EQ(Got, TCellList(Want.begin(), Want.end()));
    }
  }
  TBlock Block = FilledBlock(Kinds[0], 0);
  Block.Orientation = 4;
  EXPECT_THROW(OccupiedCells(Block), ERangeError);
}

TEST(BlockBoundary, EveryKindAndOrientationGivesTheExtentOfItsCells) {
  for (const KindCase& Kind : Kinds) {
    for (int O = 0; O < 4; ++O) {
      SCOPED_TRACE(KindName(Kind.Id) + ", orientation " + std::to_string(O));
      EXPECT_EQ(ExtentOf(FilledBlock(Kind, O).Boundary), ExtentOfCells(ShapeCellsOf(Kind.Id, O)));
    }
  }
  // The upright I's empty column 0 does not count: the bar stands in column 1.
  EXPECT_EQ(ExtentOf(FilledBlock(Kinds[1], 0).Boundary), (TExtent{0, 1, 3, 1}));
  EXPECT_EQ(ExtentOf(FilledBlock(Kinds[0], 0).Boundary), (TExtent{0, 0, 1, 1}));
}

TEST(BlockBoundary, EmptyPatternGivesRowsAndColumnsLessOneThenZeros) {
  // The 4 x 2 matrix tells apart the row count (of column 0) and the column count.
  struct Case {
    int Columns, Rows;
    TExtent Want;
  };
  for (const Case& C : {Case{3, 3, {2, 2, 0, 0}}, Case{4, 2, {1, 3, 0, 0}}}) {
    TBlock Block;
    Block.Cells.SetLength(4);
    Block.Cells[0].SetLength(static_cast<std::size_t>(C.Columns));
    for (int X = 0; X < C.Columns; ++X) Block.Cells[0][X].SetLength(static_cast<std::size_t>(C.Rows));
    CalculateBoundary(Block);
    EXPECT_EQ(ExtentOf(Block.Boundary), C.Want) << C.Columns << " x " << C.Rows;
  }
}

TEST(BlockBoundary, OrientationOutsideItsRangeOrAnEmptyMatrixRaisesRangeError) {
  TBlock Block;
  FillBlockT(Block);
  Block.Orientation = 4;
  EXPECT_THROW(CalculateBoundary(Block), ERangeError);
  Block.Orientation = -1;
  EXPECT_THROW(CalculateBoundary(Block), ERangeError);
  Block.Orientation = 0;
  Block.Cells[0].SetLength(0);
  EXPECT_THROW(CalculateBoundary(Block), ERangeError);
}

TEST(BlockRotation, OneTurnStepsToTheNeighbourAndTheOppositeTurnUndoesIt) {
  for (const KindCase& Kind : Kinds) {
    for (int O = 0; O < 4; ++O) {
      for (bool Clockwise : {true, false}) {
        SCOPED_TRACE(KindName(Kind.Id) + ", from " + std::to_string(O) +
                     (Clockwise ? ", clockwise" : ", counter-clockwise"));
        TBlock Block = FilledBlock(Kind, O);
        Block.X = -1;
        Block.Y = 17;
        Block.Colour = 4;
        const TBlock Start = Block;
        const int Want = Clockwise ? (O + 1) % 4 : (O + 3) % 4;

        RotateBlock(Clockwise, Block);
        EXPECT_EQ(Block.Orientation, Want);
        EXPECT_EQ(ExtentOf(Block.Boundary), ExtentOfCells(ShapeCellsOf(Kind.Id, Want)));
        TBlock Turned = Start;
        Turned.Orientation = Want;
        Turned.Boundary = Block.Boundary;
        ExpectSameBlock(Turned, Block);

        RotateBlock(!Clockwise, Block);
        ExpectSameBlock(Start, Block);
      }
    }
  }
}

TEST(BlockRotation, FourTurnsOneWayGiveTheStart) {
  for (const KindCase& Kind : Kinds) {
    for (bool Clockwise : {true, false}) {
      SCOPED_TRACE(KindName(Kind.Id) + (Clockwise ? ", clockwise" : ", counter-clockwise"));
      TBlock Block = FilledBlock(Kind, 1);
      const TBlock Start = Block;
      for (int Turn = 0; Turn < 4; ++Turn) RotateBlock(Clockwise, Block);
      ExpectSameBlock(Start, Block);
    }
  }
}

TEST(BlockRotation, OrientationPastItsFieldRaisesRangeError) {
  TBlock Block;
  FillBlockT(Block);
  Block.Orientation = 127;
  EXPECT_THROW(RotateBlock(true, Block), ERangeError);
  Block.Orientation = -128;
  EXPECT_THROW(RotateBlock(false, Block), ERangeError);
}

TEST(BlockCreation, NewBlockStandsWithItsUpCellsFromColumnThree) {
  RandomSeed(1);
  for (const KindCase& Kind : Kinds) {
    SCOPED_TRACE(KindName(Kind.Id));
    const TBlock Block = CreateBlock(Kind.Id);
    EXPECT_EQ(Block.Id, Kind.Id);
    EXPECT_EQ(Block.X, 3);
    EXPECT_EQ(Block.Y, 0);
    EXPECT_EQ(Block.Orientation, 0);
    EXPECT_EQ(ExtentOf(Block.Boundary), ExtentOfCells(ShapeCellsOf(Kind.Id, 0)));
    EXPECT_TRUE(SameCells(Block.Cells, FilledBlock(Kind, 0).Cells));
    EXPECT_EQ(FieldCellsOf(Block), ShapeFieldCells(Kind.Id, 0, 3, 0));
  }
}

TEST(BlockCreation, LaterBlockLeavesAnEarlierOneUnchanged) {
  RandomSeed(3);
  TBlock First = CreateBlock(TBlockJ);
  const TBlock Before = First;
  for (const KindCase& Kind : Kinds) {
    TBlock Later = CreateBlock(Kind.Id);
    RotateBlock(true, Later);
  }
  ExpectSameBlock(Before, First);
}

TEST(BlockCreation, UnknownKindThrowsBeforeAnyDraw) {
  for (int Value : {int{'K'}, int{'A'}, int{'z'}, 0, -1}) {
    SCOPED_TRACE("value " + std::to_string(Value));
    RandomSeed(5);
    const uint32_t FirstDraw = RandomBelow(1000000);
    RandomSeed(5);
    try {
      CreateBlock(static_cast<TBlockId>(Value));
      ADD_FAILURE() << "no error";
    } catch (const Exception& Failure) {
      EXPECT_STREQ(Failure.Kind(), "Exception");
      EXPECT_STREQ(Failure.Message(), "Block not yet implemented");
    }
    EXPECT_EQ(RandomBelow(1000000), FirstDraw) << "no draw consumed";
  }
}

TEST(BlockCreation, EachDrawStandsForTheKindAtItsPlaceInTheOrderOfTheOrdinals) {
  // Draw r below BlockCount gives the r-th of the kinds ordered by their
  // ordinals, their letters: I, J, L, O, S, T, Z. It takes that one draw.
  std::set<uint32_t> DrawsSeen;
  for (uint64_t Seed = 0; Seed < 100; ++Seed) {
    RandomSeed(Seed);
    const uint32_t Draw = RandomBelow(BlockCount);
    const uint32_t DrawAfter = RandomBelow(1000000);
    RandomSeed(Seed);
    EXPECT_EQ(CreateRandomBlockId(), KindOfDraw[Draw]) << "draw " << Draw;
    EXPECT_EQ(RandomBelow(1000000), DrawAfter) << "one draw per kind";
    DrawsSeen.insert(Draw);
  }
  EXPECT_EQ(DrawsSeen.size(), static_cast<std::size_t>(BlockCount));
}

namespace {

// The draws of the distribution table: each makes the draws of outcome
// number I of its run and names the outcome.

// A random kind.
std::string DrawnKind(int /*I*/) { return KindName(CreateRandomBlockId()); }
// A block of each kind in turn, by its colour.
std::string ColourOfEachKindInTurn(int I) {
  return "colour " + std::to_string(CreateBlock(EveryKind[I % BlockCount]).Colour);
}
// The same, by kind and colour.
std::string KindAndColourOfEachKindInTurn(int I) {
  const TBlockId Id = EveryKind[I % BlockCount];
  return KindName(Id) + ", colour " + std::to_string(CreateBlock(Id).Colour);
}
// A random kind, then the colour of a new S block, one draw after the other.
std::string KindThenColour(int /*I*/) {
  const std::string Drawn = KindName(CreateRandomBlockId());
  return Drawn + ", colour " + std::to_string(CreateBlock(TBlockS).Colour);
}

}  // namespace

TEST(BlockCreation, KindsAndColoursComeEquallyOftenWhateverCameBefore) {
  // Each outcome, or each pair of one outcome and the next where Pairs is
  // set, comes within a tenth of its share. Each call is a fresh draw: no
  // kind is held back after it came, and a kind may come again at once; the
  // colour depends neither on the kind nor on the colour before.
  struct Case {
    const char* What;
    std::string (*Draw)(int);
    int Draws;
    bool Pairs;
    std::size_t Outcomes;
    uint64_t Seed;
  };
  const Case Cases[] = {
      {"kind after kind", DrawnKind, 98001, true, 49, 20240603},
      {"colour of each kind", KindAndColourOfEachKindInTurn, 70000, false, 35, 20240602},
      {"colour after colour, kinds in turn", ColourOfEachKindInTurn, 70000, true, 25, 20240604},
      {"kind and colour drawn one after the other", KindThenColour, 70000, false, 35, 20240601},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    RandomSeed(C.Seed);
    std::map<std::string, int> Count;
    std::string Before;
    for (int I = 0; I < C.Draws; ++I) {
      const std::string Outcome = C.Draw(I);
      if (!C.Pairs) {
        ++Count[Outcome];
      } else if (I > 0) {
        ++Count[Outcome + " after " + Before];
      }
      Before = Outcome;
    }
    const int Samples = C.Pairs ? C.Draws - 1 : C.Draws;
    const int Share = Samples / static_cast<int>(C.Outcomes);
    ASSERT_EQ(Count.size(), C.Outcomes);
    for (const auto& [Outcome, Times] : Count) EXPECT_NEAR(Times, Share, Share / 10) << Outcome;
  }
}
