// Shows that a sort needs no more memory than the run may use: a file or a stream larger than the memory is sorted
// through runs in files without a name, byte for byte as a sort in memory sorts it, and that a line larger than the
// memory, a full disk, a break or SIGTERM during the runs or the merge leave the file as it was and nothing behind;
// and that an update whose index is larger than the memory appends what an update in memory appends.
#include <chrono>
#include <filesystem>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/Run.h"
#include "tests/support/SignalledSort.h"
#include "tests/support/TempDir.h"

namespace {

struct TestFile {
  std::string original, sorted;
  explicit TestFile(std::size_t lines) {
    const std::vector<std::string> all = IndexLikeLines(lines, 16);
    original = Lines(all);
    sorted = Lines(Sorted(all));
  }
};

// About 48 MB, for a limit of a quarter of the file that leaves the program room of its own; 16 MB for a limit of
// as much, which leaves a budget of a megabyte or so: many runs.
const TestFile& Large() {
  static const TestFile file(1500000);
  return file;
}

const TestFile& Medium() {
  static const TestFile file(500000);
  return file;
}

// About 48 MB sorted in an address space of a quarter of that, where the program itself takes 7.
TEST(SortInRuns, AFileLargerThanTheMemorySortsAsInMemory) {
  if (AddressSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  TempDir dir;
  dir.Write("idx", Large().original);
  const RunResult result = RunTolvenix({"s", "idx"}, WithMemory(dir, std::int64_t(Large().original.size() / 4)));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(dir.Read("idx") == Large().sorted);
  EXPECT_EQ(dir.Listing(), "idx\n");
}

TEST(SortInRuns, StandardInputLargerThanTheMemoryKeepsItsRunsInTmpdir) {
  if (AddressSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  TempDir dir;
  RunOptions options = WithMemory(dir, 16 << 20);
  options.input = Medium().original;
  options.environment = {"TMPDIR=" + dir.path};
  const RunResult result = RunTolvenix({"s"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(result.out == Banner() + "Sorting Index File...\r\n" + Medium().sorted);
  EXPECT_EQ(dir.Listing(), "");
}

// A user who may write the index but not its directory: the runs, and update's parts, go to TMPDIR, and the sort
// rewrites the file in place, as it does in memory.
TEST(SortInRuns, AnIndexInADirectoryTheUserMayNotWriteWorksInTmpdir) {
  if (AddressSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  if (const std::string why = WhyNobodyCannotReachTempDirs(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  std::filesystem::create_directory(dir.PathOf("tmp"));
  std::filesystem::create_directory(dir.PathOf("scan"));
  dir.Write("scan/NEW.TXT", "");
  dir.Write("sort.idx", Medium().original);
  dir.Write("update.idx", Medium().original);
  chmod(dir.PathOf("sort.idx").c_str(), 0666);
  chmod(dir.PathOf("update.idx").c_str(), 0666);
  chmod(dir.PathOf("tmp").c_str(), 0777);
  chmod(dir.path.c_str(), 0555);
  RunOptions options = WithMemory(dir, 16 << 20);
  options.asNobody = true;
  options.environment = {"TMPDIR=" + dir.PathOf("tmp")};
  const RunResult sorted = RunTolvenix({"s", "sort.idx"}, options);
  const RunResult updated = RunTolvenix({"u", "update.idx", "scan/"}, options);
  chmod(dir.path.c_str(), 0700);
  EXPECT_EQ(sorted.exitCode, 0) << sorted.err;
  EXPECT_EQ(updated.exitCode, 0) << updated.err;
  EXPECT_TRUE(dir.Read("sort.idx") == Medium().sorted);
  EXPECT_TRUE(dir.Read("update.idx") == Medium().original + "NEW.TXT     \r\n");
  EXPECT_EQ(dir.Listing(), "scan\nsort.idx\ntmp\nupdate.idx\n");
}

// What truly cannot be done stays error 203: a line larger than all the memory the run may use.
TEST(SortInRuns, ALineLargerThanTheMemoryIs203AndChangesNothing) {
  if (AddressSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  TempDir dir;
  const std::string content = "b\r\n" + std::string(40 << 20, 'x') + "\r\na\r\n";
  dir.Write("idx", content);
  const RunResult result = RunTolvenix({"s", "idx"}, WithMemory(dir, 24 << 20));
  EXPECT_EQ(result.exitCode, 203);
  EXPECT_EQ(result.err, "tolvenix: out of memory while working on 'idx' (error 203)\n");
  EXPECT_TRUE(dir.Read("idx") == content);
  EXPECT_EQ(dir.Listing(), "idx\n");
}

// The file size limit stands for a full disk: met by the first run (a run holds half a megabyte or so), or by the
// new file that the merge writes.
TEST(SortInRuns, AFullDiskDuringTheRunsOrTheMergeIs101AndChangesNothing) {
  if (AddressSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  for (const long long limit : {100000LL, 4LL << 20}) {
    SCOPED_TRACE(limit);
    TempDir dir;
    dir.Write("idx", Medium().original);
    RunOptions options = WithMemory(dir, 16 << 20);
    options.fileSizeLimit = limit;
    const RunResult result = RunTolvenix({"s", "idx"}, options);
    EXPECT_EQ(result.exitCode, 101);
    EXPECT_NE(result.err.find("'idx'"), std::string::npos) << result.err;
    EXPECT_TRUE(dir.Read("idx") == Medium().original);
    EXPECT_EQ(dir.Listing(), "idx\n");
  }
}

// Signals at moments spread over the runs and the merge: the old file or the sorted one, and nothing beside it.
TEST(SortInRuns, SignalsLeaveTheOldFileOrTheSortedOneAndNothingBehind) {
  if (AddressSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  ExpectSignalsLeaveOldOrSorted(Medium().original, Medium().sorted, 5, 16 << 20);
}

}  // namespace
