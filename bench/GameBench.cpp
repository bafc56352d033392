// The game's hot paths: an idle step, the clock reading of every pass, a
// whole frame, and a lock that clears four rows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "Blocks.h"
#include "Game.h"
#include "GameInternal.h"
#include "console/Clock.h"
#include "console/Console.h"
#include "console/Random.h"
#include "support/BusyGame.h"

namespace {

// One game step with no key waiting and no timer firing: the two timers
// counted down by 0 ms and one key check. The process has one thread, as
// the program has (the C library's calls cost more in a process of
// several), so the console's ends are plain pipes, read after the steps.
void IdleGameStep(benchmark::State& State) {
  int Keyboard[2];
  int Screen[2];
  if (pipe(Keyboard) != 0 || pipe2(Screen, O_NONBLOCK) != 0) {
    State.SkipWithError("no pipes");
    return;
  }
  fcntl(Screen[1], F_SETPIPE_SZ, 1 << 20);
  ConsoleInit(Keyboard[0], Screen[1]);
  RandomSeed(1);
  TGameState Game = EnterGame();
  DoGame(0, Game);  // the first step draws
  char Drawn[1 << 16];
  while (read(Screen[0], Drawn, sizeof Drawn) > 0) {
  }
  for (auto _ : State) benchmark::DoNotOptimize(DoGame(0, Game));
  if (read(Screen[0], Drawn, 1) > 0) State.SkipWithError("an idle step wrote to the screen");
  ConsoleDone();
  for (int Fd : {Keyboard[0], Keyboard[1], Screen[0], Screen[1]}) close(Fd);
}
BENCHMARK(IdleGameStep);

// The clock reading that starts every pass of the main loop.
void ClockReading(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(MonotonicMilliseconds());
}
BENCHMARK(ClockReading);

// A whole frame of the busy game (settled cells, long status numbers),
// written to /dev/null: the cost of the drawing and of its writes, without
// a terminal that reads slowly.
void WholeFrame(benchmark::State& State) {
  int Null = open("/dev/null", O_RDWR);
  if (Null < 0) {
    State.SkipWithError("cannot open /dev/null");
    return;
  }
  ConsoleInit(Null, Null);
  const TGameState Game = BusyGame();
  for (auto _ : State) Draw(0, Game);
  ConsoleDone();
  close(Null);
}
BENCHMARK(WholeFrame)->Unit(benchmark::kMicrosecond);

// The lock of an upright I into the one gap of four full bottom rows: the
// block written into the field, four rows removed, the next block made.
// Each iteration starts from a copy of the prepared state (about 0.6 KB).
void LockClearingFourRows(benchmark::State& State) {
  RandomSeed(1);
  TGameState Prepared = EnterGame();
  constexpr int Gap = 4;
  for (int X = 0; X < GameFieldWidth; ++X)
    for (int Y = GameFieldHeight - 4; Y < GameFieldHeight; ++Y)
      if (X != Gap) Prepared.GameField[X][Y] = {true, 2};
  Prepared.Block = CreateBlock(TBlockI);
  while (Prepared.Block.Boundary.Left != Prepared.Block.Boundary.Right)
    RotateBlock(RotateClockwise, Prepared.Block);
  Prepared.Block.X = Gap - Prepared.Block.Boundary.Left;
  Prepared.Block.Y = GameFieldHeight - 1 - Prepared.Block.Boundary.Lower;
  Prepared.NextBlock = TBlockO;
  {
    TGameState Trial = Prepared;
    MigrateBlockToGameField(Trial);
    if (Trial.RowsFilled != 4) {
      State.SkipWithError("the prepared lock does not clear four rows");
      return;
    }
  }
  for (auto _ : State) {
    TGameState Game = Prepared;
    benchmark::DoNotOptimize(MigrateBlockToGameField(Game));
    benchmark::DoNotOptimize(Game.RowsFilled);
  }
}
BENCHMARK(LockClearingFourRows)->Unit(benchmark::kMicrosecond);

}  // namespace
