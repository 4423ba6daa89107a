// Shows that a sort whose file another program (one that ignores the lock) cuts, lengthens or rewrites while the sort
// reads it where it lies is no crash (the system's SIGBUS for a page cut away) and no sorted text of a file that
// never was: the run stops with error 116, says so, and leaves the file as the other program left it, with nothing
// of its own beside it. At known moments (the run stopped by the fault shim at a call, the file changed, the run let
// go on) and at random ones (no shim, the change made at a random instant of a run).
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <unistd.h>

#include "tests/support/FaultReport.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

struct Resumed {
  pid_t pid;
  ~Resumed() { kill(pid, SIGCONT); }
};

// Lines in no order, LF-ended, of some 12 MB: read in several chunks, gathered by several threads for the writing.
std::string Unsorted() {
  std::mt19937_64 random(32);
  std::string text;
  while (text.size() < (std::size_t(12) << 20)) {
    text += "NAME" + std::to_string(random() % 100000000) + ".DAT   a description of the entry\n";
  }
  return text;
}

// What the sort writes for text: its lines (a last one without an end too) in byte order, each ended by CR LF.
std::string Sorted(const std::string& text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.emplace_back(text.data() + at, end - at);
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const std::string_view line : lines) (sorted += line) += "\r\n";
  return sorted;
}

// What another program does to the file, through a handle it opened before the run: once the sort has renamed its
// new file over the old one, the change meets the old file, no longer the index.
enum class Change { Emptied, CutToAThird, RewrittenInPlace, Lengthened };

std::string ChangeFile(int handle, const std::string& old, Change change) {
  switch (change) {
    case Change::Emptied: EXPECT_EQ(ftruncate(handle, 0), 0); return "";
    case Change::CutToAThird:
      EXPECT_EQ(ftruncate(handle, off_t(old.size() / 3)), 0);
      return old.substr(0, old.size() / 3);
    case Change::RewrittenInPlace: {
      std::string changed = old;
      changed[old.size() / 2] = 'Z';
      EXPECT_EQ(pwrite(handle, "Z", 1, off_t(old.size() / 2)), 1);
      return changed;
    }
    case Change::Lengthened: {
      const std::string more = "ANOTHER.DAT another program's line\n";
      EXPECT_EQ(pwrite(handle, more.data(), more.size(), off_t(old.size())), ssize_t(more.size()));
      return old + more;
    }
  }
  return old;
}

const char* const Said =
    "tolvenix: cannot sort 'FILES.IDX' (another program changed it meanwhile): Stale file handle "
    "(error 116)\n";

// The n-th call (from 1) of that name on target in trace, 0 when there is none; n = -1 the last.
unsigned long NthCall(const std::vector<Call>& trace, const std::string& name, const std::string& target, int n) {
  unsigned long last = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].name != name || trace[i].target != target) continue;
    last = i + 1;
    if (--n == 0) return last;
  }
  return n < 0 ? last : 0;
}

TEST(ChangedSortInput, AtKnownMomentsTheSortStopsWith116AndLeavesTheFileAsTheOtherProgramLeftIt) {
  TempDir dir, reports;
  const std::string old = Unsorted();
  const std::string report = reports.PathOf("report");
  RunOptions options = In(dir);
  options.environment = {"LD_PRELOAD=" FAULT_SHIM, "TOLVENIX_FAULT_REPORT=" + report};
  dir.Write("FILES.IDX", old);
  const RunResult clean = RunTolvenix({"s", "FILES.IDX"}, options);
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  ASSERT_EQ(dir.Read("FILES.IDX"), Sorted(old));
  const std::vector<Call> trace = ReadFaultReport(report).trace;
  // The last look at the file, the check before the new file is flushed.
  unsigned long check = NthCall(trace, "fsync", "<new file in .>", 1);
  while (check > 0 && trace[check - 1] != Call{"fstat", "FILES.IDX"}) --check;
  const struct {
    const char* what;
    unsigned long call;
  } moments[] = {
      {"at its mapping", NthCall(trace, "mmap", "FILES.IDX", 1)},
      {"at the opening of the new file", NthCall(trace, "open", "FILES.IDX", 2)},
      {"at the first write", NthCall(trace, "write", "<new file in .>", 1)},
      {"at the last write", NthCall(trace, "write", "<new file in .>", -1)},
      {"at the look before the flush", check},
  };
  const struct {
    const char* what;
    Change change;
  } changes[] = {{"emptied", Change::Emptied},
                 {"cut to a third", Change::CutToAThird},
                 {"rewritten in place", Change::RewrittenInPlace},
                 {"lengthened", Change::Lengthened}};
  for (const auto& moment : moments) {
    ASSERT_NE(moment.call, 0u) << moment.what;
    for (const auto& change : changes) {
      SCOPED_TRACE(std::string(change.what) + " " + moment.what);
      dir.Write("FILES.IDX", old);
      const int handle = open(dir.PathOf("FILES.IDX").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(handle, 0);
      // The run that ended before may leave its lock to the system for some milliseconds more (the file of its
      // mapping is let go after its end): the calls are counted from a start that finds the lock free.
      ASSERT_EQ(flock(handle, LOCK_EX), 0);
      ASSERT_EQ(flock(handle, LOCK_UN), 0);
      options.environment[1] = "TOLVENIX_FAULTS=" + std::to_string(moment.call) + "=stop";
      Child child = Start({"s", "FILES.IDX"}, options);
      std::string left;
      {
        // The run goes on however this block ends: a failing step must not leave it stopped.
        const Resumed resumed{child.pid};
        WaitUntilStopped(child);
        left = ChangeFile(handle, old, change.change);
      }
      close(handle);
      const RunResult result = Finish(child);
      EXPECT_EQ(result.exitCode, 116) << result.err;
      EXPECT_EQ(result.err, Said);
      EXPECT_NE(result.out.find("Runtime error 116 at "), std::string::npos) << result.out;
      EXPECT_TRUE(dir.Read("FILES.IDX") == left) << "the file is not as the other program left it";
      EXPECT_EQ(dir.Listing(), "FILES.IDX\n");
    }
  }
}

// A change at a random instant of the run: before the sort opens the file (it sorts what the change left), while it
// reads, sorts and writes (116, the file as left), or after its last look (its sorted text of the old file, renamed
// over it; the change met the old file). Nothing else, and never a crash.
TEST(ChangedSortInput, AtRandomMomentsTheSortEndsOneOfTheWaysItMay) {
  TempDir dir;
  const std::string old = Unsorted();
  const std::string sortedOld = Sorted(old);
  const RunOptions options = In(dir);
  dir.Write("FILES.IDX", old);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTolvenix({"s", "FILES.IDX"}, options).exitCode, 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::mt19937 random(116);
  std::uniform_int_distribution<long> instant(0, took.count() * 5 / 4);
  unsigned stopped = 0, before = 0, after = 0;
  for (int run = 0; run < 100; ++run) {
    const Change change = Change(run % 4);
    SCOPED_TRACE("run " + std::to_string(run));
    dir.Write("FILES.IDX", old);
    const int handle = open(dir.PathOf("FILES.IDX").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    Child child = Start({"s", "FILES.IDX"}, options);
    std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
    const std::string left = ChangeFile(handle, old, change);
    close(handle);
    const RunResult result = Finish(child, std::chrono::seconds(60));
    const std::string index = dir.Read("FILES.IDX");
    if (result.exitCode == 116) {
      ++stopped;
      EXPECT_EQ(result.err, Said);
      EXPECT_TRUE(index == left) << "the file is not as the other program left it";
    } else {
      EXPECT_EQ(result.exitCode, 0) << "signal " << result.signal << ": " << result.err;
      const bool sortedAfter = index == sortedOld, sortedLeft = index == Sorted(left);
      EXPECT_TRUE(sortedAfter || sortedLeft) << "exit 0 with neither text sorted";
      after += sortedAfter;
      before += sortedLeft && !sortedAfter;
    }
    EXPECT_EQ(dir.Listing(), "FILES.IDX\n");
  }
  std::cout << "stopped with 116: " << stopped << ", changed before the sort: " << before << ", after it: " << after
            << "\n";
}

}  // namespace
