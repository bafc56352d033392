/*
 * Checks the rules of a falling-block game on a field of ten columns and twenty rows: collisions,
 * row clearing, locking a block and acting on keys. Fields are written as text, a digit for a
 * blocked cell's colour and a dot for a free one, and compared as text again; a drawing of fewer
 * than twenty rows fills the field from the bottom. The random generator is shared state, so the
 * locking tests rewind it to predict the draws. The keyboard tests type bytes into a pipe, and
 * DoInput acts on the keys decoded from them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Blocks.h"
#include "GameInternal.h"
#include "console/Console.h"
#include "console/Random.h"
#include "support/BlockFixture.h"
#include "support/FieldFixture.h"
#include "support/TestTerminal.h"

namespace {

const std::string FullRow = "1111111111";

// A drawing brought to the form FieldToText gives, all twenty rows.
std::string Drawing(const TDrawing& Rows) { return FieldToText(FieldFromText(Rows)); }

TDrawing FullField() { return TDrawing(GameFieldHeight, FullRow); }

// A drawing of all twenty rows: `Top` from row 0 down, `Bottom` up to row
// 19, empty rows between them.
TDrawing TopAndBottom(const TDrawing& Top, const TDrawing& Bottom) {
  // Without this check resize would cut rows off Top, and a Bottom of more than twenty rows would
  // wrap the unsigned subtraction below.
  if (Top.size() + Bottom.size() > static_cast<std::size_t>(GameFieldHeight))
    throw std::invalid_argument("more than twenty rows drawn");
  TDrawing Rows = Top;
  // With two rows on top and three at the bottom the drawing grows to 17 rows here, so rows 2 to
  // 16 are empty and Bottom lands on rows 17 to 19.
  Rows.resize(GameFieldHeight - Bottom.size(), "..........");
  Rows.insert(Rows.end(), Bottom.begin(), Bottom.end());
  return Rows;
}

// Guards direct indexing of the field, since a block at the edge can have cells outside it.
bool InsideField(int X, int Y) { return X >= 0 && X < GameFieldWidth && Y >= 0 && Y < GameFieldHeight; }

// The extent of `Kind` turned from Up to `Orientation`.
TExtent ExtentOf(TBlockId Kind, int Orientation) {
  // The extent does not depend on where the block stands, so position 0, 0 serves for comparison
  // with a block elsewhere on the field.
  return ExtentOf(PlacedBlock(Kind, Orientation, 0, 0).Boundary);
}

}  // namespace

// ---- Collision test ---------------------------------------------------------

TEST(GameFieldHitTest, EmptyFieldNeverCollides) {
  RandomSeed(1);
  const TGameField Field = FieldFromText({});
  // The ranges, -4 to 12 across and -4 to 22 down, also put blocks wholly outside the field. Even
  // there nothing collides, so this test knows no walls or floor; code that moves a block has to
  // check those separately.
  for (TBlockId Kind : EveryKind)
    for (int O = 0; O < 4; ++O)
      for (int X = -4; X <= GameFieldWidth + 2; ++X)
        for (int Y = -4; Y <= GameFieldHeight + 2; ++Y)
          EXPECT_FALSE(GameFieldHitTest(Field, PlacedBlock(Kind, O, X, Y)))
              << KindName(Kind) << ", orientation " << O << " at " << X << ", " << Y;
}

TEST(GameFieldHitTest, OnlyCellsInsideTheFieldCount) {
  // Every cell of the field is blocked, so only the cells that lie inside it
  // can tell the placements apart.
  struct Case {
    const char* Name;
    TBlockId Kind;
    int Orientation, X, Y;
    bool Want;
  };
  const Case Cases[] = {
      {"upright I in column -1", TBlockI, 0, -2, 5, false},
      {"upright I in column 10", TBlockI, 0, 9, 5, false},
      {"lying I in row 20", TBlockI, 1, 3, 19, false},
      {"lying I in row -1", TBlockI, 1, 3, -2, false},
      {"T beyond the top left corner", TBlockT, 0, -3, -2, false},
      {"O beyond the bottom right corner", TBlockO, 0, 10, 20, false},
      {"O far left and above", TBlockO, 0, -128, -128, false},
      {"O far right and below", TBlockO, 0, 126, 126, false},
      {"lying I with one cell in column 0", TBlockI, 1, -3, 5, true},
      {"lying I with one cell in column 9", TBlockI, 1, 9, 5, true},
      {"upright I with one cell in row 19", TBlockI, 0, 3, 19, true},
      {"upright I with one cell in row 0", TBlockI, 0, 3, -3, true},
  };
  RandomSeed(2);
  const TGameField Field = FieldFromText(FullField());
  for (const Case& C : Cases)
    EXPECT_EQ(GameFieldHitTest(Field, PlacedBlock(C.Kind, C.Orientation, C.X, C.Y)), C.Want) << C.Name;
}

TEST(GameFieldHitTest, OnlyOccupiedCellsOnBlockedCellsCount) {
  // Each occupied matrix cell is put on each corner of the field and on a
  // cell in the middle: alone on a blocked cell it collides; with every other
  // field cell blocked, the cells under the empty matrix cells included, and
  // its own cells free, the block does not.
  const std::pair<int, int> Targets[] = {{0, 0}, {9, 0}, {0, 19}, {9, 19}, {4, 10}};
  RandomSeed(3);
  for (TBlockId Kind : EveryKind) {
    for (int O = 0; O < 4; ++O) {
      const TBlock Shape = PlacedBlock(Kind, O, 0, 0);
      for (auto [MatrixX, MatrixY] : ShapeCellsOf(Kind, O)) {
        for (auto [FieldX, FieldY] : Targets) {
          SCOPED_TRACE(KindName(Kind) + ", orientation " + std::to_string(O) + ", matrix cell " +
                       std::to_string(MatrixX) + "," + std::to_string(MatrixY) + " on field cell " +
                       std::to_string(FieldX) + "," + std::to_string(FieldY));
          TBlock Block = Shape;
          // A field cell is the block position plus the matrix cell, solved here for the position:
          // matrix cell 2,1 on field cell 9,19 gives X 7 and Y 18. At the top and left edges the
          // position can be negative.
          Block.X = FieldX - MatrixX;
          Block.Y = FieldY - MatrixY;

          TGameField Single = FieldFromText({});
          Single[FieldX][FieldY].Blocked = true;
          EXPECT_TRUE(GameFieldHitTest(Single, Block));

          TGameField AllButBlock = FieldFromText(FullField());
          // Near a corner some of the block's cells hang over the edge; they are skipped because
          // indexing with them would reach outside the field.
          for (auto [X, Y] : ShapeFieldCells(Kind, O, Block.X, Block.Y))
            if (InsideField(X, Y)) AllButBlock[X][Y].Blocked = false;
          EXPECT_FALSE(GameFieldHitTest(AllButBlock, Block));
        }
      }
    }
  }
}

TEST(GameFieldHitTest, RowNineteenIsTheLastRowThatCounts) {
  // The single drawn row is row 19. The bar lies one row below Y, so Y 17 puts it in row 18, Y 18
  // in the blocked row and Y 19 in row 20, outside the field.
  const TGameField Field = FieldFromText({FullRow});
  RandomSeed(4);
  // A lying I occupies matrix row 1 only.
  struct Case {
    int Y;
    bool Want;
  };
  for (const Case& C : {Case{17, false}, Case{18, true}, Case{19, false}})
    EXPECT_EQ(GameFieldHitTest(Field, PlacedBlock(TBlockI, 1, 3, C.Y)), C.Want) << "bar in row " << C.Y + 1;
}

// ---- Row clearing -----------------------------------------------------------

TEST(CompressGameField, RemovesEveryFullRowAndDropsTheRowsAbove) {
  struct Case {
    const char* Name;
    TDrawing Before;
    TDrawing After;
    int Removed;
  };
  // Each case: the field before, the field after, the rows removed.
  // clang-format off
  const Case Cases[] = {
      {"no full row; nine blocked cells are not full",
       {".........1", "123451234.", ".234512345", "1234.12345", "5.5.5.5.5."},
       {".........1", "123451234.", ".234512345", "1234.12345", "5.5.5.5.5."}, 0},
      {"row 19 full, row 18 partly filled",
       TopAndBottom({"1........2", ".3......4."}, {"....5.....", "...11.....", "5...2....1", "1234512345"}),
       TopAndBottom({"..........", "1........2", ".3......4."}, {"....5.....", "...11.....", "5...2....1"}), 1},
      {"rows 17 and 19 full, row 18 partly filled",
       {"2.........", ".3........", "..4.......", "5555555555", "1.1.1.1.1.", "2323232323"},
       {"2.........", ".3........", "..4.......", "1.1.1.1.1."}, 2},
      {"rows 16 to 19 full",
       TopAndBottom({"1........."}, {"..1.......", "...2......", "....3.....", ".....4....",
                                     "1111111111", "2222222222", "3333333333", "4444444444"}),
       TopAndBottom({"..........", "..........", "..........", "..........", "1........."},
                    {"..1.......", "...2......", "....3.....", ".....4...."}), 4},
      {"row 1 full, row 0 partly filled",
       TopAndBottom({"12.......3", "4444444444"}, {".2........", "5........5"}),
       TopAndBottom({"..........", "12.......3"}, {".2........", "5........5"}), 1},
      {"row 0 full",
       TopAndBottom({"1234512345", ".5........"}, {"...3......"}),
       TopAndBottom({"..........", ".5........"}, {"...3......"}), 1},
      {"rows 0 and 19 full",
       TopAndBottom({"1234512345", "1........."}, {"..2.......", "5432154321"}),
       TopAndBottom({"..........", "..........", "1........."}, {"..2......."}), 2},
      {"every row full", FullField(), {}, 20},
  };
  // clang-format on
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TGameField Field = FieldFromText(C.Before);
    // A remaining row drops by the number of full rows below it: with rows 17 and 19 full, row 18
    // drops by one and rows 14 to 16 by two. With rows 0 and 19 full, row 1 drops just to row 2,
    // because the other full row lay above it. The mixed digits make a lost or swapped colour
    // visible, not just a wrong gap.
    EXPECT_EQ(CompressGameField(Field), C.Removed);
    EXPECT_EQ(FieldToText(Field), Drawing(C.After));
  }
}

TEST(MoveGameFieldRowDown, MovesTheRowsUpToRowDownAndEmptiesRowZero) {
  struct Case {
    // The lowest row that moves; the row under it is overwritten. With 16, rows 0 to 16 go to rows
    // 1 to 17, so the full row 17 disappears while rows 18 and 19 stay. The largest value here is
    // 18, since row 19 has no row below it to move into.
    uint8_t Row;
    TDrawing Before;
    TDrawing After;
  };
  const Case Cases[] = {
      {0, TopAndBottom({"1.2.3.4.5.", "5555555555", ".4........"}, {"3........3"}),
       TopAndBottom({"..........", "1.2.3.4.5.", ".4........"}, {"3........3"})},
      {16, TopAndBottom({"1........."}, {"..2.......", "3333333333", "....4.....", "...5......"}),
       TopAndBottom({"..........", "1........."}, {"..2.......", "....4.....", "...5......"})},
      {18, TopAndBottom({"1........."}, {"..3.......", "4444444444"}),
       TopAndBottom({"..........", "1........."}, {"..3......."})},
  };
  for (const Case& C : Cases) {
    // to_string promotes the uint8_t to int, so the trace shows a number and not a character.
    SCOPED_TRACE("row " + std::to_string(C.Row));
    TGameField Field = FieldFromText(C.Before);
    MoveGameFieldRowDown(Field, C.Row);
    EXPECT_EQ(FieldToText(Field), Drawing(C.After));
  }
}

// ---- Locking and next block -------------------------------------------------

TEST(MigrateBlockToGameField, LocksTheBlockClearsRowsAndBringsInTheNextBlock) {
  struct Case {
    const char* Name;
    TDrawing Before;
    TBlockId Kind;
    int Orientation, X, Y, Colour;
    // The count stops at 65535, the largest unsigned 16-bit value: 65533 and four more rows give
    // 65535, where plain 16-bit addition would wrap to 1.
    int RowsBefore;
    TBlockId Next;
    TDrawing After;
    int RowsAfter;
    // Decided after the full rows are gone: an O that completes rows 0 and 1 empties the start
    // area again, so the next block fits and the game goes on.
    bool Lost;
  };
  const TDrawing FourRowsBut0 = {".4........", "3.........", ".111111111",
                                 ".222222222", ".333333333", ".444444444"};
  const TDrawing FourRowsCleared = {".4........", "3........."};
  // A column of cells up to row 0 in the start area; the lock clears row 19.
  TDrawing StackToRow0(GameFieldHeight - 1, "....1.....");
  StackToRow0.push_back("111111111.");
  TDrawing StackToRow1 = {".........."};
  // The first resize adds rows 1 to 16, which hold the stack alone. The second adds rows 17 to 19,
  // where the three remaining cells of the I, in colour 2, stand in column 9 after their drop.
  StackToRow1.resize(GameFieldHeight - 3, "....1.....");
  StackToRow1.resize(GameFieldHeight, "....1....2");
  // Each case: the field, the block (kind, orientation, x, y, colour), the
  // rows filled and the next kind before; the field, the rows filled and
  // whether the game is lost after.
  // clang-format off
  const Case Cases[] = {
      {"no row completed: the block's cells take its colour",
       {"1...3.....", "22.3....4."}, TBlockT, 0, 4, 18, 5, 7, TBlockL,
       {"1...35....", "22.3555.4."}, 7, false},
      {"one row completed: the cells above drop with their colours",
       {"...3......", "..2.4.....", "1........5", "1.22.333..", "1234....12"}, TBlockI, 1, 4, 18, 3, 0, TBlockZ,
       {"...3......", "..2.4.....", "1........5", "1.22.333.."}, 1, false},
      {"an upright I completing four rows",
       FourRowsBut0, TBlockI, 0, -1, 16, 1, 3, TBlockO,
       FourRowsCleared, 7, false},
      {"four rows on 65533 stop at 65535",
       FourRowsBut0, TBlockI, 0, -1, 16, 1, 65533, TBlockO,
       FourRowsCleared, 65535, false},
      {"one row on 65535 stays at 65535",
       {"1234....12"}, TBlockI, 1, 4, 18, 3, 65535, TBlockJ,
       {}, 65535, false},
      {"the new block overlaps: the game is lost, the cleared row counted",
       StackToRow0, TBlockI, 0, 8, 16, 2, 10, TBlockO,
       StackToRow1, 11, true},
      {"rows cleared at the top free the start area",
       TopAndBottom({"11111111..", "11111111.."}, {"3........."}), TBlockO, 0, 8, 0, 4, 0, TBlockO,
       {"3........."}, 2, false},
      {"cells below row 19 are left out",
       {"111111111."}, TBlockI, 0, 8, 18, 3, 0, TBlockT,
       {".........3"}, 1, false},
      {"cells right of column 9 are left out",
       {"5........."}, TBlockI, 1, 8, 17, 4, 0, TBlockS,
       {"........44", "5........."}, 0, false},
      {"cells left of column 0 and above row 0 are left out",
       TopAndBottom({"..2......."}, {"1........."}), TBlockT, 0, -1, -1, 4, 0, TBlockI,
       TopAndBottom({"442......."}, {"1........."}), 0, false},
  };
  // clang-format on
  uint64_t Seed = 100;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ++Seed;
    // Seeded before the block and the game are built, so that any draws made there repeat from run
    // to run.
    RandomSeed(Seed);
    TGameState Game = GameWith(C.Before, PlacedBlock(C.Kind, C.Orientation, C.X, C.Y, C.Colour));
    Game.RowsFilled = C.RowsBefore;
    Game.NextBlock = C.Next;

    // The new block's colour is the first draw, the next kind the second.
    RandomSeed(Seed);
    // A draw from 0 to 4 becomes a colour from 1 to 5, and KindOfDraw turns the second draw into a
    // kind.
    const int WantColour = 1 + static_cast<int>(RandomBelow(5));
    const TBlockId WantNext = KindOfDraw[RandomBelow(BlockCount)];
    // Rewinds the generator after the prediction, so that the lock meets the same two draws.
    RandomSeed(Seed);
    bool Lost = false;
    // An exception would leave the game half changed, so the test stops here and does not compare
    // it.
    ASSERT_NO_THROW(Lost = MigrateBlockToGameField(Game));

    EXPECT_EQ(FieldToText(Game.GameField), Drawing(C.After));
    EXPECT_EQ(Game.RowsFilled, C.RowsAfter);
    EXPECT_EQ(Lost, C.Lost);
    TBlock WantBlock = PlacedBlock(C.Next, 0, 3, 0, WantColour);
    ExpectSameBlock(WantBlock, Game.Block);
    EXPECT_EQ(FieldCellsOf(Game.Block), ShapeFieldCells(C.Next, 0, 3, 0))
        << "the next kind, Up, from column 3";
    // Ties the returned result to the collision test on the field as it stands after clearing.
    EXPECT_EQ(GameFieldHitTest(Game.GameField, Game.Block), C.Lost)
        << "the new block stays where it overlaps";
    EXPECT_EQ(Game.NextBlock, WantNext);
    EXPECT_EQ(Game.TimeTillDraw, 123);
    EXPECT_EQ(Game.TimeTillFall, 456);
  }
}

TEST(MigrateBlockToGameField, DrawsTheNewColourFirstThenTheNextKindAndNothingMore) {
  for (uint64_t Seed = 0; Seed < 40; ++Seed) {
    SCOPED_TRACE("seed " + std::to_string(Seed));
    RandomSeed(Seed);
    // An O on the floor of an empty field completes no row and stays clear of the start area, so
    // the lock ends without a loss whatever the seed.
    TGameState Game = GameWith({}, PlacedBlock(TBlockO, 0, 0, 18));
    Game.NextBlock = TBlockZ;
    RandomSeed(Seed);
    const uint32_t ColourDraw = RandomBelow(5);
    const TBlockId WantNext = KindOfDraw[RandomBelow(BlockCount)];
    // The third draw marks a place in the sequence: one draw more or fewer during the lock would
    // shift it, and among a million values a chance match is unlikely.
    const uint32_t DrawAfter = RandomBelow(1000000);
    RandomSeed(Seed);
    EXPECT_FALSE(MigrateBlockToGameField(Game));
    EXPECT_EQ(Game.Block.Id, TBlockZ);
    EXPECT_EQ(static_cast<uint32_t>(Game.Block.Colour), 1 + ColourDraw);
    EXPECT_EQ(Game.NextBlock, WantNext);
    EXPECT_EQ(RandomBelow(1000000), DrawAfter) << "two draws per lock";
  }
}

// ---- Keyboard control -------------------------------------------------------

namespace {

const char* const KeyLeftBytes = "\x1b[D";
const char* const KeyRightBytes = "\x1b[C";
const char* const KeyUpBytes = "\x1b[A";

// A console whose keyboard is a pipe: typed bytes go through the real key
// decoder before DoInput reads them.
class DoInputTest : public testing::Test {
protected:
  void SetUp() override {
    // The test framework builds a new fixture for each test, so Terminal starts anew and has to be
    // opened here before keys are typed.
    OpenPipeConsole(Terminal);
    RandomSeed(9);
  }

  // A T standing free in the middle of an empty field: Left, Right and Up
  // would each change it.
  static TGameState FreeT() { return GameWith({}, PlacedBlock(TBlockT, 0, 4, 10)); }

  TestTerminal Terminal;
};

}  // namespace

TEST_F(DoInputTest, NoKeyWaitingChangesNothingAndDoesNotWait) {
  TGameState Game = FreeT();
  const TBlock Before = Game.Block;
  // A key arriving later would be read by a DoInput that waits for one.
  std::thread LateKey([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Terminal.Type(KeyLeftBytes);
  });
  const auto Start = std::chrono::steady_clock::now();
  const TGamestateId Result = DoInput(Game);
  const auto Elapsed = std::chrono::steady_clock::now() - Start;
  // Joined before the checks, because the thread uses Terminal and destroying a joinable
  // std::thread ends the program.
  LateKey.join();
  EXPECT_EQ(Result, StateGame);
  EXPECT_LT(Elapsed, std::chrono::milliseconds(100));
  ExpectSameBlock(Before, Game.Block);
}

TEST_F(DoInputTest, MovesAndTurnsOnlyWhereTheBlockFits) {
  struct Case {
    const char* Name;
    TDrawing Field;  // rows 15 to 19, or none
    TBlockId Kind;
    int Orientation, X, Y;
    const char* Key;
    int WantX, WantOrientation;
  };
  // clang-format off
  const Case Cases[] = {
      {"Left moves one column", {}, TBlockT, 0, 4, 16, KeyLeftBytes, 3, 0},
      {"Right moves one column", {}, TBlockT, 0, 4, 16, KeyRightBytes, 5, 0},
      {"Left at the left wall", {}, TBlockT, 0, 0, 16, KeyLeftBytes, 0, 0},
      {"Right at the right wall", {}, TBlockT, 0, 7, 16, KeyRightBytes, 7, 0},
      {"Left into a blocked cell",
       {"..........", "..........", "...1......", "..........", ".........."},
       TBlockT, 0, 4, 16, KeyLeftBytes, 4, 0},
      {"Right into a blocked cell",
       {"..........", "..........", ".......1..", "..........", ".........."},
       TBlockT, 0, 4, 16, KeyRightBytes, 4, 0},
      {"Left next to blocked cells under empty matrix cells",
       {"..........", "...1......", "..........", "...111....", ".........."},
       TBlockT, 0, 4, 16, KeyLeftBytes, 3, 0},
      {"upright I with empty column 0 moves to X -1", {}, TBlockI, 0, 0, 15, KeyLeftBytes, -1, 0},
      {"upright I in column 0 moves no further", {}, TBlockI, 0, -1, 15, KeyLeftBytes, -1, 0},
      {"T turned right with empty column 0 moves to X -1", {}, TBlockT, 1, 0, 16, KeyLeftBytes, -1, 1},
      {"upright I in column 9 does not move right", {}, TBlockI, 0, 8, 15, KeyRightBytes, 8, 0},
      {"J with empty column 2 in column 9 does not move right", {}, TBlockJ, 0, 8, 16, KeyRightBytes, 8, 0},
      {"Up turns backwards from 0 to 3", {}, TBlockT, 0, 4, 16, KeyUpBytes, 4, 3},
      {"Up turns backwards from 1 to 0", {}, TBlockT, 1, 4, 16, KeyUpBytes, 4, 0},
      {"Up onto a blocked cell is refused",
       {"..........", "..........", "..........", ".....1....", ".........."},
       TBlockT, 0, 4, 16, KeyUpBytes, 4, 0},
      {"Up next to blocked cells under empty matrix cells",
       {"..........", "....1.1...", "..........", "....1.1...", ".........."},
       TBlockT, 0, 4, 16, KeyUpBytes, 4, 3},
      {"Up refused where the turn reaches left of column 0", {}, TBlockI, 0, -1, 15, KeyUpBytes, -1, 0},
      {"Up refused where the turn reaches right of column 9", {}, TBlockI, 0, 7, 15, KeyUpBytes, 7, 0},
      {"Up allowed where the turn reaches column 0", {}, TBlockI, 0, 0, 15, KeyUpBytes, 0, 3},
      {"Up allowed where the turn reaches column 9", {}, TBlockI, 0, 6, 15, KeyUpBytes, 6, 3},
      {"Up refused where a lying I would reach below row 19", {}, TBlockI, 1, 3, 18, KeyUpBytes, 3, 1},
      {"Up refused where a T would reach below row 19", {}, TBlockT, 0, 4, 18, KeyUpBytes, 4, 0},
      {"Up allowed where a T reaches row 19", {}, TBlockT, 0, 4, 17, KeyUpBytes, 4, 3},
      {"Up on O packed in at the bottom right",
       {FullRow, FullRow, FullRow, "11111111..", "11111111.."},
       TBlockO, 0, 8, 18, KeyUpBytes, 8, 3},
  };
  // clang-format on
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TGameState Game = GameWith(C.Field, PlacedBlock(C.Kind, C.Orientation, C.X, C.Y));
    Terminal.Type(C.Key);
    EXPECT_EQ(DoInput(Game), StateGame);
    EXPECT_EQ(Game.Block.X, C.WantX);
    // Falling is not part of these keys, so the row stays the same whether the key acts or is
    // refused.
    EXPECT_EQ(Game.Block.Y, C.Y);
    EXPECT_EQ(Game.Block.Orientation, C.WantOrientation);
    // The orientation number could change without the matrix, or a refused turn could leave the
    // matrix turned. Comparing the extent with that of a newly turned block catches this wherever
    // the two shapes differ in extent.
    EXPECT_EQ(ExtentOf(Game.Block.Boundary), ExtentOf(C.Kind, C.WantOrientation));
    EXPECT_EQ(FieldToText(Game.GameField), Drawing(C.Field));
    EXPECT_FALSE(KeyPressed()) << "the key is used up";
  }
}

TEST_F(DoInputTest, EveryEncodingOfAPlayKeyActs) {
  struct Case {
    const char* Name;
    const char* Bytes;
    int WantX, WantOrientation;
    TGamestateId Want;
  };
  // Several byte sequences stand for one key, and each has to give the same result. F1 and F2
  // answer with another state and leave the block alone; moves and turns stay in StateGame.
  const Case Cases[] = {
      {"Left, ESC [ D", "\x1b[D", 3, 0, StateGame},    {"Left, ESC O D", "\x1bOD", 3, 0, StateGame},
      {"Right, ESC [ C", "\x1b[C", 5, 0, StateGame},   {"Right, ESC O C", "\x1bOC", 5, 0, StateGame},
      {"Up, ESC [ A", "\x1b[A", 4, 3, StateGame},      {"Up, ESC O A", "\x1bOA", 4, 3, StateGame},
      {"F1, ESC O P", "\x1bOP", 4, 0, StateMenu},      {"F1, ESC [ 11 ~", "\x1b[11~", 4, 0, StateMenu},
      {"F1, ESC [ [ A", "\x1b[[A", 4, 0, StateMenu},   {"F2, ESC O Q", "\x1bOQ", 4, 0, StateQuit},
      {"F2, ESC [ 12 ~", "\x1b[12~", 4, 0, StateQuit}, {"F2, ESC [ [ B", "\x1b[[B", 4, 0, StateQuit},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TGameState Game = FreeT();
    Terminal.Type(C.Bytes);
    EXPECT_EQ(DoInput(Game), C.Want);
    EXPECT_EQ(Game.Block.X, C.WantX);
    EXPECT_EQ(Game.Block.Y, 10);
    EXPECT_EQ(Game.Block.Orientation, C.WantOrientation);
    EXPECT_FALSE(KeyPressed());
  }
}

TEST_F(DoInputTest, OtherKeysChangeNothing) {
  // K, M, H, ';' and '<' are the characters whose codes follow the 0 of
  // Left, Right, Up, F1 and F2: typed as letters they must not act.
  struct Case {
    const char* Name;
    // A std::string and not a character pointer, so that the NUL byte counts as typed input
    // instead of ending it.
    std::string Bytes;
    // The number of keys the bytes decode to, which is also the number of DoInput calls: Home, F3
    // and Delete are 3 keys in 10 bytes, while Escape and x are 2 keys in 2 bytes.
    int Keys;
  };
  const Case Cases[] = {
      {"Down, ESC [ B", "\x1b[B", 1},
      {"Down, ESC O B", "\x1bOB", 1},
      {"Enter as CR", "\r", 1},
      {"Enter as LF", "\n", 1},
      {"letters", "aZq", 3},
      {"letters with the codes of play keys", "KMH;<", 5},
      {"space and Ctrl+C", " \x03", 2},
      {"a NUL byte", std::string(1, '\0'), 1},
      {"Home, F3 and Delete", "\x1b[H\x1bOR\x1b[3~", 3},
      {"Escape followed by a letter", "\x1bx", 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TGameState Game = FreeT();
    const TBlock Before = Game.Block;
    Terminal.Type(C.Bytes);
    // A key must be waiting before each call and none after the last. This shows that a key
    // without effect is still used up, and that a key made of a 0 and a code is taken in one call.
    for (int Key = 0; Key < C.Keys; ++Key) {
      EXPECT_TRUE(KeyPressed()) << "key " << Key;
      EXPECT_EQ(DoInput(Game), StateGame) << "key " << Key;
    }
    ExpectSameBlock(Before, Game.Block);
    EXPECT_FALSE(KeyPressed());
  }
}

TEST_F(DoInputTest, LoneEscapeAfterTheEscapeWaitChangesNothing) {
  TGameState Game = FreeT();
  const TBlock Before = Game.Block;
  Terminal.Type("\x1b");
  EXPECT_EQ(DoInput(Game), StateGame);  // within the wait the Escape is not yet a key
  // An Escape may begin a longer sequence, so it counts as a key once the wait has run out. This
  // is an assertion because without a waiting key the second DoInput would prove nothing.
  ASSERT_TRUE(WaitForKey());
  EXPECT_EQ(DoInput(Game), StateGame);
  ExpectSameBlock(Before, Game.Block);
  EXPECT_FALSE(KeyPressed());
}

TEST_F(DoInputTest, TakesOneKeyPerCall) {
  struct Step {
    // The state after the call, not the change it makes: the steps share one game, so two Lefts
    // from X 4 give 3 and then 2.
    int WantX, WantOrientation;
    TGamestateId Want;
  };
  struct Case {
    const char* Name;
    const char* Bytes;
    std::vector<Step> Steps;
  };
  // The whole input is typed before the first call, so the later keys have to survive it: the Left
  // behind F2 still acts after StateQuit was returned. In the Escape case the first Escape is a
  // key of its own and the second one begins the Left.
  const Case Cases[] = {
      {"two Lefts", "\x1b[D\x1b[D", {{3, 0, StateGame}, {2, 0, StateGame}}},
      {"F2, then Left", "\x1bOQ\x1b[D", {{4, 0, StateQuit}, {3, 0, StateGame}}},
      {"F1, then Right", "\x1b[11~\x1b[C", {{4, 0, StateMenu}, {5, 0, StateGame}}},
      {"Escape, then Left", "\x1b\x1b[D", {{4, 0, StateGame}, {3, 0, StateGame}}},
      {"a letter, then Right", "K\x1b[C", {{4, 0, StateGame}, {5, 0, StateGame}}},
      {"four Ups",
       "\x1b[A\x1b[A\x1b[A\x1b[A",
       {{4, 3, StateGame}, {4, 2, StateGame}, {4, 1, StateGame}, {4, 0, StateGame}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TGameState Game = FreeT();
    Terminal.Type(C.Bytes);
    for (std::size_t I = 0; I < C.Steps.size(); ++I) {
      const Step& S = C.Steps[I];
      EXPECT_EQ(DoInput(Game), S.Want) << "call " << I;
      EXPECT_EQ(Game.Block.X, S.WantX) << "call " << I;
      EXPECT_EQ(Game.Block.Orientation, S.WantOrientation) << "call " << I;
      EXPECT_EQ(ExtentOf(Game.Block.Boundary), ExtentOf(TBlockT, S.WantOrientation)) << "call " << I;
    }
    // With one step listed for each key, anything left here means that a call took no key.
    EXPECT_FALSE(KeyPressed());
  }
}
