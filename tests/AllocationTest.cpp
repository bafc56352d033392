// The hot paths allocate nothing: an idle pass of the main loop (the clock
// and a game step with no key and no timer firing), a whole frame, a step
// that moves, turns, falls and locks, and the console's output calls. This
// executable replaces the global operator new and delete with versions that
// count, so it is built apart from the other unit tests; they can also
// refuse the allocations of one thread above a size, as a machine short of
// memory would.
//
// Its tests are grouped by the part whose code each runs, a suite for
// each: Allocations (the counting itself), GameStepAllocations (the game
// step, idle and acting), GameScreenAllocations (a frame),
// ScreenAllocations (the console's output calls) and MenuAllocations (a
// menu line too long for the memory).
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "Blocks.h"
#include "Game.h"
#include "GameInternal.h"
#include "Menu.h"
#include "console/Clock.h"
#include "console/Console.h"
#include "console/LineInputInternal.h"
#include "console/Random.h"
#include "support/BusyGame.h"
#include "support/TestTerminal.h"

namespace {

std::atomic<long> Allocations{0};
// This thread's allocations larger than this fail with std::bad_alloc.
thread_local std::size_t LargestAllocation = SIZE_MAX;

void* Allocate(std::size_t Size, std::size_t Alignment) {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  if (Size > LargestAllocation) throw std::bad_alloc();
  if (Size == 0) Size = 1;
  void* Memory = nullptr;
  if (Alignment <= alignof(std::max_align_t)) {
    Memory = std::malloc(Size);
  } else if (posix_memalign(&Memory, Alignment, Size) != 0) {
    Memory = nullptr;
  }
  if (Memory == nullptr) throw std::bad_alloc();
  return Memory;
}

}  // namespace

// The array and no-throw forms of the standard library call these.
void* operator new(std::size_t Size) { return Allocate(Size, alignof(std::max_align_t)); }
void* operator new(std::size_t Size, std::align_val_t Alignment) {
  return Allocate(Size, static_cast<std::size_t>(Alignment));
}
void operator delete(void* Memory) noexcept { std::free(Memory); }
void operator delete(void* Memory, std::size_t) noexcept { std::free(Memory); }
void operator delete(void* Memory, std::align_val_t) noexcept { std::free(Memory); }
void operator delete(void* Memory, std::size_t, std::align_val_t) noexcept { std::free(Memory); }

namespace {

/// The number of allocations that `Work` makes.
template <typename F>
long AllocationsDuring(F&& Work) {
  long Before = Allocations.load();
  Work();
  return Allocations.load() - Before;
}

void* volatile Sink;

}  // namespace

TEST(Allocations, CountingSeesAnAllocation) {
  // Without this, a replacement that is not in effect would pass every test.
  EXPECT_EQ(AllocationsDuring([] {
              int* Number = new int(1);
              Sink = Number;
              delete Number;
            }),
            1);
  EXPECT_GE(AllocationsDuring([] { Sink = std::string(100, 'x').data(); }), 1);
}

TEST(GameStepAllocations, IdlePassesAllocateNothing) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  RandomSeed(1);
  TGameState Game = EnterGame();
  DoGame(0, Game);  // the first step draws
  Pipes.Drain();
  const TGameState Before = Game;
  int64_t Sum = 0;
  // A pass as Run makes it, with 0 ms handed on so that no timer fires.
  EXPECT_EQ(AllocationsDuring([&] {
              for (int Pass = 0; Pass < 10000; ++Pass) {
                Sum += MonotonicMilliseconds();
                if (DoGame(0, Game) != StateGame) return;
              }
            }),
            0);
  EXPECT_NE(Sum, 0);
  EXPECT_EQ(Pipes.Drain(), "") << "an idle step writes nothing";
  EXPECT_EQ(Game.TimeTillDraw, Before.TimeTillDraw);
  EXPECT_EQ(Game.TimeTillFall, Before.TimeTillFall);
  EXPECT_EQ(Game.Block.Y, Before.Block.Y);
}

TEST(GameStepAllocations, StepsThatActAllocateNothing) {
  TestTerminal Pipes;
  OpenPipeConsole(Pipes);
  TGameState Game = BusyGame();
  Pipes.Type("\x1b[D\x1b[C\x1b[A\x1bOD");
  // Keys, a redraw at every step, a fall at every step: the block comes
  // down, lands on the settled cells and is locked, and the next one comes.
  long Total = 0;
  int Locks = 0;
  for (int Step = 0; Step < 40 && Locks < 2; ++Step) {
    int RowBefore = Game.Block.Y;
    Total += AllocationsDuring([&] { DoGame(TargetFrameTime + DefaultFallTime, Game); });
    if (Game.Block.Y < RowBefore) ++Locks;
    Pipes.Drain();
  }
  EXPECT_EQ(Total, 0);
  EXPECT_EQ(Locks, 2) << "the steps were meant to lock blocks";
}

TEST(GameScreenAllocations, FramesAllocateNothing) {
  struct Case {
    const char* Console;
    int Width, Height;  // 0: a pipe, 80 x 25
    bool AskForWindow;
  };
  const Case Cases[] = {
      {"pipe", 0, 0, false},
      {"80 x 24 terminal", 80, 24, false},
      {"80 x 70 terminal, window from column 30", 80, 70, true},
  };
  const TGameState Game = BusyGame();
  for (const Case& C : Cases) {
    TestTerminal Terminal;
    if (C.Width == 0) {
      OpenPipeConsole(Terminal);
    } else {
      OPEN_PTY_CONSOLE_OR_SKIP(Terminal, C.Width, C.Height);
    }
    if (C.AskForWindow) Window(WindowX, WindowY, 70, 70);
    long Total = 0;
    std::size_t Bytes = 0;
    for (int Frame = 0; Frame < 20; ++Frame) {
      Total += AllocationsDuring([&] { Draw(0, Game); });
      Bytes += Terminal.Drain().size();
    }
    EXPECT_EQ(Total, 0) << C.Console;
    EXPECT_GT(Bytes, 20u * 1000u) << C.Console << ": the frames were written";
  }
}

TEST(ScreenAllocations, ConsoleOutputAllocatesNothing) {
  // Both ways of scrolling: the whole screen, and a narrower window that is
  // painted anew. A pipe, which holds all of it until it is drained.
  for (bool Narrow : {false, true}) {
    TestTerminal Pipes;
    OpenPipeConsole(Pipes);
    if (Narrow) Window(30, 1, 70, 25);
    long Total = AllocationsDuring([] {
      CursorOff();
      ClrScr();
      for (int Line = 0; Line < 40; ++Line) {
        TextBackground(Line % 8);
        WriteText("Rows:");
        WriteNumber(-9000000000000000000 + Line);
        WriteChar('x');
        GotoXY(1 + Line % 12, WindowHeight());
        WriteLn();
      }
      GotoXY(5, 5);
      WriteText("a line longer than the window is wide, so that it wraps at the right column");
    });
    EXPECT_GT(Pipes.Drain().size(), 1000u);
    EXPECT_EQ(Total, 0) << (Narrow ? "narrow window" : "whole screen");
  }
}

// A line typed in the menu that is too long for the memory (here: no
// allocation of this thread above 64 KiB succeeds) is no choice: the menu
// is shown again and what was held of the line dropped, the "3" at its
// head with it, however often that happens; the rest of the line, blanks
// here, is read next, and the line typed after it is read as typed.
TEST(MenuAllocations, MenuLineTooLongForTheMemoryShowsTheMenuAgain) {
  TestTerminal Pty;
  OPEN_PTY_CONSOLE_OR_SKIP(Pty, 80, 24);
  const std::string Line = "3" + std::string(std::size_t{1} << 20, ' ') + "\r1\r";
  std::atomic<bool> Typed{false};
  std::thread Typist([&] {
    Pty.Type(Line);
    Typed = true;
  });
  TGamestateId Result = StateMenu;
  int Calls = 0;
  bool Escaped = false;
  LargestAllocation = std::size_t{64} << 10;
  try {
    while (Result == StateMenu && Calls++ < 1000) Result = DoMenu(0);
  } catch (const std::bad_alloc&) {
    Escaped = true;
  }
  LargestAllocation = SIZE_MAX;
  // What the menu left unread goes, so that the typist can finish.
  while (!Typed) {
    tcflush(Pty.ConsoleInFd, TCIFLUSH);
    std::this_thread::yield();
  }
  Typist.join();
  EXPECT_FALSE(Escaped) << "the failure left the menu";
  EXPECT_EQ(Result, StateGame) << "after " << Calls << " menus";
  EXPECT_GT(Calls, 2) << "the long line was dropped more than once";
  EXPECT_LT(HeldLineCapacity(), std::size_t{64} << 10);
  ConsoleDone();
}
