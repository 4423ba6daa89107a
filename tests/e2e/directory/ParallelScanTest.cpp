// Create and update over a hashed directory, read by the parallel scan, against the same runs on one processor
// (the sequential scan) and against `ls -f`: the same lines in the same order, the same names left out and
// reported in the same order, the same pattern.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <thread>

#include "tests/support/HashedDirectories.h"
#include "tests/support/Lines.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

class ParallelScan : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir.PathOf("scan"));
    names = MixedNames(20000, 7);
    MakeFiles(dir.PathOf("scan"), names);
    if (!IsHashedExt4Directory(dir.PathOf("scan"))) {
      GTEST_SKIP() << "the temporary directory is not on ext4 with hashed directories";
    }
  }

  // Both runs from the same index, one on all processors and one on one; both must end with 0.
  void SameAsSequential(const std::vector<std::string>& args, const std::string& before = {}) {
    const RunOptions options = In(dir);
    if (!before.empty()) dir.Write("FILES.IDX", before);
    const RunResult parallel = RunTolvenix(args, options);
    const std::string parallelIndex = dir.Read("FILES.IDX");
    if (!before.empty()) dir.Write("FILES.IDX", before);
    const RunResult sequential = RunOnOneProcessor(args, options);
    const std::string sequentialIndex = dir.Read("FILES.IDX");
    ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
    ASSERT_EQ(sequential.exitCode, 0) << sequential.err;
    EXPECT_EQ(parallel.out, sequential.out);
    EXPECT_EQ(parallel.err, sequential.err);
    EXPECT_TRUE(parallelIndex == sequentialIndex) << "the index differs from the sequential scan's";
    index = parallelIndex;
    err = parallel.err;
  }

  TempDir dir;
  std::vector<std::string> names;
  std::string index, err;
};

TEST_F(ParallelScan, CreateListsWhatTheSequentialScanAndLsList) {
  SameAsSequential({"i", "FILES.IDX", "scan/*.*"});
  EXPECT_TRUE(NamesOfIndex(index) == ListedByLs(dir.PathOf("scan"))) << "not ls -f's names in its order";
  EXPECT_EQ(NamesOfIndex(index).size(), names.size());
}

TEST_F(ParallelScan, UpdateAppendsWhatTheSequentialScanAppends) {
  // An index that lists every third name, some of them with a description.
  std::string before;
  for (std::size_t i = 0; i < names.size(); i += 3) before += Padded(names[i]) + (i % 2 ? " words" : "") + "\r\n";
  SameAsSequential({"u", "FILES.IDX", "scan/*.*"}, before);
  ASSERT_EQ(index.compare(0, before.size(), before), 0);
  std::vector<std::string> expected;
  for (const std::string& name : ListedByLs(dir.PathOf("scan"))) {
    const auto at = std::find(names.begin(), names.end(), name) - names.begin();
    if (at % 3 != 0) expected.push_back(name);
  }
  EXPECT_TRUE(NamesOfIndex(index.substr(before.size())) == expected) << "not the missing names in ls -f's order";
}

TEST_F(ParallelScan, PatternAndLeftOutNamesAsInTheSequentialScan) {
  // Names that cannot stand on a line, spread over the directory: each reported, in the scan's order.
  std::vector<std::string> odd;
  for (int i = 0; i < 40; ++i)
    odd.push_back("odd" + std::to_string(i) + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r" : "\x1A"));
  MakeFiles(dir.PathOf("scan"), odd);
  SameAsSequential({"i", "FILES.IDX", "scan/*.*"});
  std::size_t lines = 0;
  for (const char c : err) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, odd.size()) << err;
  SameAsSequential({"i", "FILES.IDX", "scan/f1*"});
  EXPECT_GT(NamesOfIndex(index).size(), 100u);
  SameAsSequential({"i", "FILES.IDX", "scan/Case*"});
  EXPECT_EQ(NamesOfIndex(index).size(), 2500u);
}

// The readers' window comes out of the memory budget: in an address space too small for it beside the program,
// the directory is read alone, and the run ends as it ends on one processor, not for want of memory.
TEST_F(ParallelScan, ASmallAddressSpaceReadsTheDirectoryAlone) {
  if (AddressSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  for (const long long kilobytes : {8000, 11000, 16000}) {
    SCOPED_TRACE(std::to_string(kilobytes) + " KB of address space");
    RunOptions options = In(dir);
    options.memoryLimit = kilobytes << 10;
    const RunResult small = RunTolvenix({"i", "FILES.IDX", "scan/*.*"}, options);
    const std::string smallIndex = dir.Read("FILES.IDX");
    const RunResult sequential = RunOnOneProcessor({"i", "FILES.IDX", "scan/*.*"}, options);
    ASSERT_EQ(sequential.exitCode, 0) << "the limit leaves too little for any scan: " << sequential.err;
    EXPECT_EQ(small.exitCode, 0) << small.err;
    EXPECT_TRUE(smallIndex == dir.Read("FILES.IDX")) << "the index differs from the sequential scan's";
  }
}

// A break, SIGTERM or SIGHUP at any moment of a parallel scan ends the run at once, as a break ends it elsewhere:
// 255 or death by the signal, the old index or the whole new one, nothing behind.
TEST_F(ParallelScan, SignalsEndTheRunAtOnce) {
  std::mt19937 random(5);
  const std::string whole = (RunTolvenix({"i", "WHOLE.IDX", "scan/*.*"}, In(dir)), dir.Read("WHOLE.IDX"));
  for (int round = 0; round < 12; ++round) {
    const int signal = round % 3 == 0 ? SIGINT : round % 3 == 1 ? SIGTERM : SIGHUP;
    Child child = Start({"i", "FILES.IDX", "scan/*.*"}, In(dir));
    WaitUntilCatching(child, signal);
    // Any moment of the run: the verdict holds at every one.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    const auto sent = std::chrono::steady_clock::now();
    kill(child.pid, signal);
    const RunResult result = Finish(child);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_LT(took, std::chrono::seconds(2)) << "signal " << signal;
    if (result.exitCode != 0) {
      EXPECT_EQ(signal == SIGINT ? result.exitCode : result.signal, signal == SIGINT ? 255 : signal);
      EXPECT_EQ(result.err, "");
    }
    // The new listing takes the place of the old one whole, or not at all: a new index that a signal ended is gone.
    EXPECT_TRUE(!dir.Exists("FILES.IDX") || dir.Read("FILES.IDX") == whole) << "not the whole listing";
  }
}

}  // namespace
