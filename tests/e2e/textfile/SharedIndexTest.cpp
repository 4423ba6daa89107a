// Shows that runs that meet on one index are serialised by its lock: two at once end as one after the other would,
// a run that finds the index locked waits (and says so once after a second), and a killed run blocks nobody.
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "tests/support/Meeting.h"
#include "tests/support/OtherEnd.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int Repetitions = 8;

class Meet : public testing::TestWithParam<Meeting> {};

TEST_P(Meet, EndAsOneAfterTheOther) { ExpectSerialOutcomes(GetParam().first, GetParam().second, Repetitions); }

INSTANTIATE_TEST_SUITE_P(SharedIndex, Meet, testing::ValuesIn(Meetings()),
                         [](const testing::TestParamInfo<Meeting>& info) { return std::string(info.param.name); });

TEST(SharedIndex, ALockedIndexIsWaitedForAndTheWaitIsSaidOnce) {
  TempDir dir;
  dir.Write("F.IDX", "F.IDX       \r\n");
  dir.Write("NEW.TXT", "");
  const std::string waiting = "tolvenix: waiting for another run that holds 'F.IDX'\n";
  Child child;
  std::string said;
  {
    const HeldLock held(dir.PathOf("F.IDX"));
    const auto started = std::chrono::steady_clock::now();
    child = Start({"u", "F.IDX"}, In(dir));
    said = ReadErrorUntil(child, waiting, std::chrono::seconds(20));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000)) << "said at once";
    EXPECT_EQ(dir.Read("F.IDX"), "F.IDX       \r\n") << "the update did not wait";
    // Held a while longer, through more attempts, none of which says it again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const RunResult result = Finish(child, std::chrono::seconds(20));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(said + result.err, waiting);
  EXPECT_EQ(dir.Read("F.IDX"), "F.IDX       \r\nNEW.TXT     \r\n");
}

TEST(SharedIndex, ABreakWhileWaitingEndsTheRunAndChangesNothing) {
  TempDir dir;
  dir.Write("F.IDX", "b\r\na\r\n");
  const HeldLock held(dir.PathOf("F.IDX"));
  Child child = Start({"s", "F.IDX"}, In(dir));
  // Its pauses between attempts at the lock.
  WaitUntilPausing(child);
  kill(child.pid, SIGINT);
  const RunResult result = Finish(child, std::chrono::seconds(20));
  EXPECT_FALSE(result.overLimit) << "the break did not end the wait";
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.Read("F.IDX"), "b\r\na\r\n");
  EXPECT_EQ(dir.Listing(), "F.IDX\n");
}

// The lock dies with its process: a run killed while it holds it leaves nothing that blocks the next one. The run
// is stopped while /proc/locks shows it holding the lock, and killed only if it still does.
TEST(SharedIndex, ARunKilledWhileHoldingTheLockBlocksNobody) {
  TempDir dir;
  std::string text;
  for (int i = 300000; i > 0; --i) text += "LINE" + std::to_string(i) + "\r\n";
  const std::string path = dir.PathOf("F.IDX");
  bool killedHolding = false;
  for (int attempt = 0; attempt < 20 && !killedHolding; ++attempt) {
    dir.Write("F.IDX", text);
    Child child = Start({"s", "F.IDX"}, In(dir));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!HoldsLock(child.pid, path) && !Ended(child) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(child.pid, SIGSTOP);
    killedHolding = HoldsLock(child.pid, path);
    kill(child.pid, SIGKILL);
    const RunResult killed = Finish(child, std::chrono::seconds(20));
    if (killedHolding) {
      EXPECT_EQ(killed.signal, SIGKILL);
    }
  }
  ASSERT_TRUE(killedHolding) << "no run was caught holding the lock";
  Child after = Start({"s", "F.IDX"}, In(dir));
  const RunResult next = Finish(after, std::chrono::seconds(20));
  EXPECT_FALSE(next.overLimit) << "the next run was blocked";
  EXPECT_EQ(next.exitCode, 0);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(dir.Listing(), "F.IDX\n");
}

}  // namespace
