// Shows that runs that meet on one index are serialised by its lock: two at once end as one after the other would,
// a run that finds the index locked waits (and says so once after a second), and a killed run blocks nobody.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "tests/support/Meeting.h"
#include "tests/support/OtherEnd.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int Repetitions = 8;

TEST(SharedIndex, TwoUpdatesAtOnceEndAsOneAfterTheOther) {
  ExpectSerialOutcomes({"u", "F.IDX", "a/"}, {"u", "F.IDX", "b/"}, Repetitions);
}

TEST(SharedIndex, UpdateAndSortAtOnceEndAsOneAfterTheOther) {
  ExpectSerialOutcomes({"u", "F.IDX", "a/"}, {"s", "F.IDX"}, Repetitions);
}

TEST(SharedIndex, CreateAndUpdateAtOnceEndAsOneAfterTheOther) {
  ExpectSerialOutcomes({"i", "F.IDX", "a/"}, {"u", "F.IDX", "b/"}, Repetitions);
}

TEST(SharedIndex, TwoSortsAtOnceEndAsOneAfterTheOther) {
  ExpectSerialOutcomes({"s", "F.IDX"}, {"s", "F.IDX"}, Repetitions);
}

TEST(SharedIndex, ALockedIndexIsWaitedForAndTheWaitIsSaidOnce) {
  TempDir dir;
  dir.Write("F.IDX", "F.IDX       \r\n");
  dir.Write("NEW.TXT", "");
  RunOptions options = In(dir);
  Child child;
  {
    HeldLock held(dir.PathOf("F.IDX"));
    child = Start({"u", "F.IDX"}, options);
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    EXPECT_EQ(dir.Read("F.IDX"), "F.IDX       \r\n") << "the update did not wait";
  }
  const RunResult result = Finish(child);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "tolvenix: waiting for another run that holds 'F.IDX'\n");
  EXPECT_EQ(dir.Read("F.IDX"), "F.IDX       \r\nNEW.TXT     \r\n");
}

TEST(SharedIndex, ABreakWhileWaitingEndsTheRunAndChangesNothing) {
  TempDir dir;
  dir.Write("F.IDX", "b\r\na\r\n");
  RunOptions options = In(dir);
  HeldLock held(dir.PathOf("F.IDX"));
  Child child = Start({"s", "F.IDX"}, options);
  WaitUntilCatching(child, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child.pid, SIGINT);
  const RunResult result = Finish(child);
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.Read("F.IDX"), "b\r\na\r\n");
  EXPECT_EQ(dir.Listing(), "F.IDX\n");
}

// The lock dies with its process: a run killed while it holds it leaves nothing that blocks the next one.
TEST(SharedIndex, ARunKilledWhileHoldingTheLockBlocksNobody) {
  TempDir dir;
  std::string text;
  for (int i = 300000; i > 0; --i) text += "LINE" + std::to_string(i) + "\r\n";
  dir.Write("F.IDX", text);
  RunOptions options = In(dir);
  Child killed = Start({"s", "F.IDX"}, options);
  WaitUntilCatching(killed, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(killed.pid, SIGKILL);
  EXPECT_EQ(Finish(killed).signal, SIGKILL);
  const RunResult next = RunTolvenix({"s", "F.IDX"}, options);
  EXPECT_EQ(next.exitCode, 0);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(dir.Listing(), "F.IDX\n");
}

}  // namespace
