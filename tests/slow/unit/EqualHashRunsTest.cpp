// Entries of equal hashes share one position, so no range boundary may fall among them: on an ext4 whose
// directories use the legacy hash (which has no minor hash, so that equal major hashes are equal positions),
// ranges whose boundaries fall exactly on, just before and just past each run of equal positions give the
// entries of the sequential scan in its order. Needs root to mount the image.
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

#include "index/HashedDirectory.h"
#include "index/ParallelScan.h"
#include "tests/support/HashedDirectories.h"
#include "tests/support/Run.h"

namespace {

std::vector<std::string> Delivered(ParallelScanHandle scan) {
  std::vector<std::string> names;
  if (scan == nullptr) return names;
  const char* records = nullptr;
  std::size_t size = 0;
  std::uint64_t resumeAt = 0;
  Delivery delivery;
  while ((delivery = NextRecords(*scan, records, size, resumeAt)) == Delivery::Records) {
    for (std::size_t offset = 0; offset < size;) {
      const auto* record = reinterpret_cast<const dirent64*>(records + offset);
      names.emplace_back(record->d_name);
      offset += record->d_reclen;
    }
  }
  EXPECT_EQ(delivery, Delivery::End) << "the scan gave up at " << resumeAt;
  return names;
}

TEST(EqualHashRuns, BoundariesOnAroundAndPastRunsOfEqualPositions) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a loop-mounted ext4 image needs root";
  if (std::system("command -v mkfs.ext4 > /dev/null") != 0) GTEST_SKIP() << "mkfs.ext4 (e2fsprogs) is not installed";
  LoopMount loop(700000, "hash_alg=legacy");
  ASSERT_TRUE(loop.mounted) << "could not make and mount " << loop.image;
  const std::string scan = loop.mountPoint + "/scan";
  std::filesystem::create_directory(scan);
  // 31-bit hashes: among 600,000 names some hundred pairs share one.
  MakeFiles(scan, MixedNames(600000, 11));
  const int handle = open(scan.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(handle, 0);
  const std::vector<Positioned> entries = ReadPositioned(handle);
  std::vector<std::string> expected;
  std::vector<std::uint64_t> cuts;
  std::size_t runs = 0, longest = 1, length = 1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    expected.push_back(entries[i].name);
    if (i > 0 && entries[i].position == entries[i - 1].position) {
      if (length++ == 1) {
        ++runs;
        for (const std::uint64_t shift : {0, 1}) cuts.push_back(entries[i].position + shift);
        cuts.push_back(entries[i].position - 1);
      }
      longest = std::max(longest, length);
    } else {
      length = 1;
    }
  }
  std::cout << entries.size() << " entries, " << runs << " runs of equal positions, the longest " << longest << "\n";
  ASSERT_GT(runs, 10u) << "too few equal positions to show anything";
  for (std::size_t i = 5; i < entries.size(); i += 997) cuts.push_back(entries[i].position);
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::uint64_t> boundaries = {0};
  for (const std::uint64_t cut : cuts) {
    if (cut > boundaries.back() && cut < EndOfHashedDirectory) boundaries.push_back(cut);
  }
  boundaries.push_back(EndOfHashedDirectory);
  for (const unsigned threads : {1u, 4u, 16u}) {
    EXPECT_TRUE(Delivered(StartParallelScanOver(handle, boundaries.data(), boundaries.size() - 1, threads)) == expected)
        << threads << " threads";
  }
  // And the ranges of the scan's own choice, from a sample of a directory whose hash is far from uniform.
  std::uint64_t bytes = 0;
  ASSERT_TRUE(IsHashedDirectory(handle, bytes));
  EXPECT_TRUE(Delivered(StartParallelScan(handle, bytes)) == expected);
  close(handle);
}

}  // namespace
