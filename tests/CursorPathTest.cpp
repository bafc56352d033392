/*
 * Checks the bytes that CursorPath gives for a cursor move. One table fixes the exact bytes for
 * chosen moves; a grid of moves is then played into a ScreenReader, which must end on the target
 * cell. Both tests read the result through PathText, and the grid also uses it to measure the
 * absolute move. Positions count from 1, with the column first in the calls but the row first in
 * the escape sequence.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/CursorPath.h"
#include "support/ScreenReader.h"

namespace {

// The string is cut by Length, not by a terminator, so a wrong length shows as missing or extra
// bytes.
std::string PathText(TTerminalCursor From, int X, int Y) {
  TCursorPath Path = CursorPath(From, X, Y);
  return std::string(Path.Bytes, static_cast<std::size_t>(Path.Length));
}

// Length of the absolute move to (X, Y), which every path must match or beat.
std::size_t AbsoluteLength(int X, int Y) { return PathText({false, 1, 1}, X, Y).size(); }

}  // namespace

// clang-format off
TEST(CursorPath, ShortestBytesForEveryKindOfMove) {
  struct Case {
    const char* What;
    // While the flag is false the coordinates must not be relied on: a move from an unknown 80,24
    // to 80,24 still needs the full sequence.
    TTerminalCursor From;
    int X, Y;
    const char* Want;
  };
  // D is a hexadecimal digit, so the literals are split after 1b to keep it out of the escape.
  // Ties have a fixed winner: two Index moves and CSI 2B both take four bytes, and Index is
  // expected. From 1004,9 to 1000,5, CSI 4A and four backspaces take 8 bytes against 9 for the
  // absolute move.
  const Case Cases[] = {
      {"there already",                   {true, 5, 5},     5,    5,   ""},
      {"unknown: home",                   {false, 1, 1},    1,    1,   "\x1b[H"},
      {"unknown: left column",            {false, 1, 1},    1,    7,   "\x1b[7H"},
      {"unknown: one digit each",         {false, 1, 1},    9,    7,   "\x1b[7;9H"},
      {"unknown: two digits",             {false, 1, 1},    12,   10,  "\x1b[10;12H"},
      {"unknown: three digits",           {false, 1, 1},    100,  999, "\x1b[999;100H"},
      {"unknown: four digits",            {false, 1, 1},    1000, 1000, "\x1b[1000;1000H"},
      {"unknown: the last column",        {false, 80, 24},  80,   24,  "\x1b[24;80H"},
      {"far: absolute beats relative",    {true, 70, 20},   5,    3,   "\x1b[3;5H"},
      {"down one by Index",               {true, 5, 5},     5,    6,   "\x1b" "D"},
      {"down two by Index",               {true, 5, 5},     5,    7,   "\x1b" "D" "\x1b" "D"},
      {"down three by CSI",               {true, 5, 5},     5,    8,   "\x1b[3B"},
      {"down ten by CSI",                 {true, 5, 5},     5,    15,  "\x1b[10B"},
      {"up one by Reverse Index",         {true, 5, 5},     5,    4,   "\x1b" "M"},
      {"up four by CSI",                  {true, 5, 9},     5,    5,   "\x1b[4A"},
      {"left two by backspaces",          {true, 10, 5},    8,    5,   "\b\b"},
      {"left four by backspaces",         {true, 10, 5},    6,    5,   "\b\b\b\b"},
      {"left ten by CSI",                 {true, 30, 5},    20,   5,   "\x1b[10D"},
      {"left a hundred by CSI",           {true, 200, 5},   100,  5,   "\x1b[100D"},
      {"up and left at four digits",      {true, 1004, 9},  1000, 5,   "\x1b[4A\b\b\b\b"},
      {"right one by CSI",                {true, 5, 5},     6,    5,   "\x1b[C"},
      {"right three by CSI",              {true, 5, 5},     8,    5,   "\x1b[3C"},
      {"down and left",                   {true, 5, 5},     3,    6,   "\x1b" "D" "\b\b"},
      {"carriage return alone",           {true, 40, 5},    1,    5,   "\r"},
      {"carriage return, then right",     {true, 40, 5},    2,    5,   "\r\x1b[C"},
      {"carriage return, then down",      {true, 40, 5},    1,    6,   "\r\x1b" "D"},
      {"carriage return, up, right",      {true, 400, 150}, 3,    149, "\r\x1b" "M" "\x1b[2C"},
  };
  for (const Case& C : Cases) EXPECT_EQ(PathText(C.From, C.X, C.Y), C.Want) << C.What;
}
// clang-format on

TEST(CursorPath, EveryPathLandsOnItsCellAndIsNoLongerThanTheAbsoluteMove) {
  constexpr int Width = 60, Height = 12;
  for (int FromY = 1; FromY <= Height; FromY += 2) {
    for (int FromX = 1; FromX <= Width; FromX += 9) {
      for (int Y = 1; Y <= Height; ++Y) {
        for (int X = 1; X <= Width; ++X) {
          // A new reader for each move keeps scrolls and unknown input of one path out of the next
          // check.
          ScreenReader Screen(Width, Height);
          Screen.Feed("\x1b[" + std::to_string(FromY) + ";" + std::to_string(FromX) + "H");
          std::string Path = PathText({true, FromX, FromY}, X, Y);
          Screen.Feed(Path);
          ASSERT_EQ(Screen.CursorX(), X) << "from " << FromX << "," << FromY << " to " << X << "," << Y;
          ASSERT_EQ(Screen.CursorY(), Y) << "from " << FromX << "," << FromY << " to " << X << "," << Y;
          ASSERT_LE(Path.size(), AbsoluteLength(X, Y));
          ASSERT_TRUE(Screen.Unknown().empty());
          // Index on the bottom row scrolls and leaves the cursor where it was, so the position
          // checks alone could miss it.
          ASSERT_EQ(Screen.Scrolls(), 0);
        }
      }
    }
  }
}
