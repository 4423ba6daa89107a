// The parallel scan shown exact on large directories: create's index against the same run on one processor (the
// sequential scan) and against `ls -f`, byte for byte, from 1,000 to 3,000,000 entries of short, 255-byte, UTF-8
// and case-only-different names, on the temporary directory's file system and on a fresh loop-mounted ext4; and
// 200 runs while another process creates and removes entries, in which no name comes twice and no name that
// stays for the whole run is missing.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/HashedDirectories.h"
#include "tests/support/Lines.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

// Creates count names in directory/scanCOUNT, then compares create's index three ways; the index lies beside it.
// The directory is removed afterwards unless a whole file system goes away with it.
void ExpectExact(const std::string& directory, unsigned count, bool remove = true) {
  const std::string scan = directory + "/scan" + std::to_string(count);
  std::filesystem::create_directory(scan);
  MakeFiles(scan, MixedNames(count, count));
  RunOptions options;
  options.directory = directory;
  const std::string pattern = "scan" + std::to_string(count) + "/*.*";
  const RunResult parallel = RunTolvenix({"i", "PARALLEL.IDX", pattern}, options);
  const RunResult sequential = RunOnOneProcessor({"i", "SEQUENTIAL.IDX", pattern}, options);
  ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
  ASSERT_EQ(sequential.exitCode, 0) << sequential.err;
  const std::string index = ReadWholeFile(directory + "/PARALLEL.IDX");
  EXPECT_TRUE(index == ReadWholeFile(directory + "/SEQUENTIAL.IDX"))
      << count << " entries: the index differs from the sequential scan's";
  const std::vector<std::string> names = NamesOfIndex(index);
  EXPECT_EQ(names.size(), count);
  EXPECT_TRUE(names == ListedByLs(scan)) << count << " entries: not ls -f's names in its order";
  struct stat info {};
  stat(scan.c_str(), &info);
  std::cout << count << " entries in " << directory << " (" << info.st_size / 1024 << " KB, "
            << (IsHashedExt4Directory(scan) ? "hashed" : "not hashed")
            << "): the same as the sequential scan and ls -f\n";
  if (remove) std::filesystem::remove_all(scan);
}

const unsigned Sizes[] = {1000, 100000, 1000000, 3000000};

TEST(ParallelScanExactness, OnTheTemporaryDirectorysFileSystem) {
  for (const unsigned count : Sizes) {
    TempDir dir;
    ExpectExact(dir.path, count);
  }
}

TEST(ParallelScanExactness, OnAFreshLoopMountedExt4) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a loop-mounted ext4 image needs root";
  if (std::system("command -v mkfs.ext4 > /dev/null") != 0) GTEST_SKIP() << "mkfs.ext4 (e2fsprogs) is not installed";
  LoopMount loop(4300000);
  ASSERT_TRUE(loop.mounted) << "could not make and mount " << loop.image;
  for (const unsigned count : Sizes) ExpectExact(loop.mountPoint, count, false);
}

// The churn: a process that creates and removes its own names as fast as it can, until it is stopped.
struct Churn {
  pid_t pid = -1;
  std::atomic<unsigned long>* operations = nullptr;

  explicit Churn(const std::string& scan) {
    void* shared = mmap(nullptr, sizeof *operations, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    operations = new (shared) std::atomic<unsigned long>(0);
    pid = fork();
    if (pid != 0) return;
    const int at = open(scan.c_str(), O_RDONLY | O_DIRECTORY);
    for (unsigned long i = 0;; ++i) {
      const std::string name = "churn" + std::to_string(i % 20000);
      if (i >= 20000 && i % 3 != 0) {
        unlinkat(at, name.c_str(), 0);
      } else {
        close(openat(at, name.c_str(), O_WRONLY | O_CREAT, 0644));
      }
      operations->fetch_add(1, std::memory_order_relaxed);
    }
  }
  ~Churn() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

TEST(ParallelScanExactness, UnderChurnNoNameTwiceAndNoLastingNameMissing) {
  TempDir dir;
  const std::string scan = dir.PathOf("scan");
  std::filesystem::create_directory(scan);
  const std::vector<std::string> lasting = MixedNames(200000, 3);
  MakeFiles(scan, lasting);
  if (!IsHashedExt4Directory(scan)) GTEST_SKIP() << "the temporary directory is not on ext4 with hashed directories";
  const std::set<std::string> expected(lasting.begin(), lasting.end());
  Churn churn(scan);
  unsigned runs = 0, withChurnNames = 0;
  for (; runs < 200; ++runs) {
    const RunResult run = RunTolvenix({"i", "FILES.IDX", "scan/*.*"}, In(dir));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> seen;
    unsigned missing = 0, twice = 0, churned = 0;
    for (const std::string& name : NamesOfIndex(dir.Read("FILES.IDX"))) {
      if (!seen.insert(name).second) ++twice;
      if (name.starts_with("churn")) ++churned;
    }
    for (const std::string& name : expected) missing += seen.contains(name) ? 0 : 1;
    ASSERT_EQ(twice, 0u) << "run " << runs << ": names listed twice";
    ASSERT_EQ(missing, 0u) << "run " << runs << ": lasting names missing";
    withChurnNames += churned > 0 ? 1 : 0;
  }
  const unsigned long operations = churn.operations->load();
  std::cout << runs << " runs over " << lasting.size() << " lasting names while " << operations
            << " creations and removals went on; " << withChurnNames << " runs listed churned names\n";
  EXPECT_GT(operations, 1000u) << "the churn did not run";
}

}  // namespace
