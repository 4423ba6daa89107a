// Sorts that a signal interrupts: one run and its verdict, at moments picked from the length of a whole sort.
#include "tests/support/SignalledSort.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

// One sort, with signal after delay (none for 0); how long it ran from the moment it could take the signal.
std::chrono::microseconds SortWithSignal(const std::string& original, const std::string& sorted, int signal,
                                         std::chrono::microseconds delay, long long memoryLimit) {
  TempDir dir;
  dir.Write("idx", original);
  RunOptions options = WithMemory(dir, memoryLimit);
  Child child = Start({"s", "idx"}, options);
  WaitUntilCatching(child, SIGINT);
  const auto begun = std::chrono::steady_clock::now();
  // The moment is picked, not waited for: the verdict holds at every moment.
  std::this_thread::sleep_for(delay);
  if (signal != 0) kill(child.pid, signal);
  const RunResult result = Finish(child);
  const bool finished = result.exitCode == 0;
  if (!finished) {
    EXPECT_EQ(signal == SIGINT ? result.exitCode : result.signal, signal == SIGINT ? 255 : SIGTERM);
  }
  const std::string content = dir.Read("idx");
  EXPECT_TRUE(content == original || content == sorted) << "partial file";
  EXPECT_TRUE(!finished || content == sorted) << "exit 0 without the sorted file";
  EXPECT_EQ(dir.Listing(), "idx\n");
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun);
}

}  // namespace

void ExpectSignalsLeaveOldOrSorted(const std::string& original, const std::string& sorted, int parts,
                                   long long memoryLimit) {
  const auto whole = SortWithSignal(original, sorted, 0, {}, memoryLimit);
  for (const int signal : {SIGINT, SIGTERM}) {
    for (int part = 0; part <= parts + 1; ++part) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(part) + " of " + std::to_string(parts) +
                   " parts of a sort");
      SortWithSignal(original, sorted, signal, whole * part / parts, memoryLimit);
    }
  }
}
