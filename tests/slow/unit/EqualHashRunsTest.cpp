// Entries of equal hashes share one position, so no range boundary may fall among them: on an ext4 whose
// directories use the legacy hash (which has no minor hash, so that equal major hashes are equal positions),
// ranges whose boundaries fall exactly on, just before and just past each run of equal positions give the
// entries of the sequential scan in its order; and neither a reader's handle nor a piece handed on stops within a
// run. Needs root to mount the image.
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

#include "directory/HashedDirectory.h"
#include "directory/ParallelScan.h"
#include "tests/support/HashedDirectories.h"
#include "tests/support/Run.h"

namespace {

// A directory handle, closed however the test ends: one left open would keep the image from being unmounted.
struct OpenDirectory {
  int fd;
  explicit OpenDirectory(int handle) : fd(handle) {}
  ~OpenDirectory() {
    if (fd >= 0) close(fd);
  }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
};

// Appends the names of the records of getdents64 in [records, records + size).
void AddNames(const char* records, std::size_t size, std::vector<std::string>& names) {
  for (std::size_t offset = 0; offset < size;) {
    const auto* record = reinterpret_cast<const dirent64*>(records + offset);
    names.emplace_back(record->d_name);
    offset += record->d_reclen;
  }
}

std::vector<std::string> Delivered(ParallelScanHandle scan) {
  std::vector<std::string> names;
  if (scan == nullptr) return names;
  const char* records = nullptr;
  std::size_t size = 0;
  const NameNote* notes = nullptr;
  std::uint64_t resumeAt = 0;
  Delivery delivery;
  while ((delivery = NextRecords(*scan, records, size, notes, resumeAt)) == Delivery::Records) {
    AddNames(records, size, names);
  }
  EXPECT_EQ(delivery, Delivery::End) << "the scan gave up at " << resumeAt;
  return names;
}

// ext4's legacy hash of a name of ASCII characters (its signed and unsigned forms agree there), whose half is the
// high half of the name's position.
std::uint32_t LegacyHash(std::string_view name) {
  std::uint32_t hash0 = 0x12a3fe2d, hash1 = 0x37abe8f9;
  for (const char c : name) {
    std::uint32_t hash = hash1 + (hash0 ^ std::uint32_t(c) * 7152373u);
    if ((hash & 0x80000000u) != 0) hash -= 0x7fffffffu;
    hash1 = hash0;
    hash0 = hash;
  }
  return hash0 << 1;
}

// Long names of which each shares its hash, and so its position, with another: the pairs among many candidates.
std::vector<std::string> NamesInRuns(std::uint32_t candidates) {
  const auto nameOf = [](std::uint32_t i) { return "pair" + std::to_string(i) + std::string(90, 'x'); };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> hashed(candidates);
  for (std::uint32_t i = 0; i < candidates; ++i) hashed[i] = {LegacyHash(nameOf(i)), i};
  std::sort(hashed.begin(), hashed.end());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < hashed.size();) {
    std::size_t j = i + 1;
    while (j < hashed.size() && hashed[j].first == hashed[i].first) ++j;
    if (j - i > 1) {
      for (std::size_t k = i; k < j; ++k) names.push_back(nameOf(hashed[k].second));
    }
    i = j;
  }
  return names;
}

// One file system for the suite: 600,000 names take a while to make.
class EqualHashRuns : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!RunningAsRoot() || std::system("command -v mkfs.ext4 > /dev/null") != 0) return;
    loop = new LoopMount(700000, "hash_alg=legacy");
    if (!loop->mounted) return;
    const std::string scan = loop->mountPoint + "/scan";
    std::filesystem::create_directory(scan);
    // 31-bit hashes: among 600,000 names some hundred pairs share one.
    MakeFiles(scan, MixedNames(600000, 11));
    handle = open(scan.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) entries = new std::vector<Positioned>(ReadPositioned(handle));
  }
  static void TearDownTestSuite() {
    if (handle >= 0) close(handle);
    handle = -1;
    delete entries;
    entries = nullptr;
    delete loop;
    loop = nullptr;
  }
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "mounting a loop-mounted ext4 image needs root";
    if (loop == nullptr) GTEST_SKIP() << "mkfs.ext4 (e2fsprogs) is not installed";
    ASSERT_TRUE(loop->mounted) << "could not make and mount " << loop->image;
    ASSERT_NE(entries, nullptr);
  }
  static LoopMount* loop;
  static int handle;
  static std::vector<Positioned>* entries;
};
LoopMount* EqualHashRuns::loop = nullptr;
int EqualHashRuns::handle = -1;
std::vector<Positioned>* EqualHashRuns::entries = nullptr;

TEST_F(EqualHashRuns, BoundariesOnAroundAndPastRunsOfEqualPositions) {
  std::vector<std::string> expected;
  std::vector<std::uint64_t> cuts;
  std::size_t runs = 0, longest = 1, length = 1;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    expected.push_back((*entries)[i].name);
    if (i > 0 && (*entries)[i].position == (*entries)[i - 1].position) {
      if (length++ == 1) {
        ++runs;
        for (const std::uint64_t shift : {0, 1}) cuts.push_back((*entries)[i].position + shift);
        cuts.push_back((*entries)[i].position - 1);
      }
      longest = std::max(longest, length);
    } else {
      length = 1;
    }
  }
  std::cout << entries->size() << " entries, " << runs << " runs of equal positions, the longest " << longest << "\n";
  ASSERT_GT(runs, 10u) << "too few equal positions to show anything";
  for (std::size_t i = 5; i < entries->size(); i += 997) cuts.push_back((*entries)[i].position);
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
  // And the ranges of the scan's own choice, equal slices of the positions of a directory whose hash is far from
  // uniform.
  std::uint64_t bytes = 0;
  ASSERT_TRUE(IsHashedDirectory(handle, bytes));
  EXPECT_TRUE(Delivered(StartParallelScan(handle, bytes)) == expected);
}

// No piece handed on ends within a run of equal positions (unless the run fills it): after a reader's failure the
// sequential scan goes on from the position after the last piece, and would give the run's first entries again.
// Every name of this directory shares its position with another; one range, so the pieces end wherever reads do.
TEST_F(EqualHashRuns, NoPieceEndsWithinARun) {
  const std::string pairs = loop->mountPoint + "/pairs";
  std::filesystem::create_directory(pairs);
  MakeFiles(pairs, NamesInRuns(1u << 23));
  const OpenDirectory opened(open(pairs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int directory = opened.fd;
  ASSERT_GE(directory, 0);
  const std::vector<Positioned> all = ReadPositioned(directory);
  std::vector<std::string> expected;
  std::size_t shared = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    expected.push_back(all[i].name);
    if (i > 0 && all[i].position == all[i - 1].position) ++shared;
  }
  ASSERT_GT(shared, 5000u) << "the names do not share positions: is the hash the legacy one?";
  const std::uint64_t boundaries[] = {0, EndOfHashedDirectory};
  ParallelScanHandle scan = StartParallelScanOver(directory, boundaries, 1, 1);
  ASSERT_NE(scan, nullptr);
  std::vector<std::string> names;
  std::size_t pieces = 0, endingWithinARun = 0;
  std::uint64_t own = 0;  // the position of the record at hand: the d_off of the one before it
  const char* records = nullptr;
  std::size_t size = 0;
  const NameNote* notes = nullptr;
  std::uint64_t resumeAt = 0;
  while (NextRecords(*scan, records, size, notes, resumeAt) == Delivery::Records) {
    ++pieces;
    for (std::size_t offset = 0; offset < size;) {
      const auto* record = reinterpret_cast<const dirent64*>(records + offset);
      names.emplace_back(record->d_name);
      offset += record->d_reclen;
      if (offset == size && std::uint64_t(record->d_off) == own) ++endingWithinARun;
      own = std::uint64_t(record->d_off);
    }
  }
  scan.reset();
  EXPECT_GT(pieces, 10u);
  EXPECT_EQ(endingWithinARun, 0u) << "of " << pieces << " pieces";
  EXPECT_TRUE(names == expected);
}

// A range whose last read stopped within a run of equal positions, and then a range that starts at that position
// on the same handle: the second still gets every entry of the run.
TEST_F(EqualHashRuns, ARangeStartsAtTheRunWhereTheLastReadOfTheHandleStopped) {
  const std::vector<Positioned>& all = *entries;
  std::size_t run = 2;  // past "." and ".."
  while (run + 1 < all.size() && all[run + 1].position != all[run].position) ++run;
  ASSERT_LT(run + 1, all.size()) << "no run of equal positions";
  const std::uint64_t at = all[run].position;
  const auto recordBytes = [](const std::string& name) {
    return (offsetof(dirent64, d_name) + name.size() + 8) & ~std::size_t(7);
  };
  const OpenDirectory opened(openat(handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int reader = opened.fd;
  ASSERT_GE(reader, 0);
  // The range of the entry before the run, read into room for that entry and the run's first, which the read
  // brings past the range's end and the handle's reading then stands after.
  RangeReader before;
  ASSERT_EQ(StartRange(before, reader, all[run - 1].position, at), RangeTrouble::None);
  std::vector<char> buffer(1 << 16);
  std::size_t kept = 0;
  const std::size_t first = recordBytes(all[run - 1].name);
  ASSERT_EQ(ReadRange(before, buffer.data(), first + recordBytes(all[run].name), kept), RangeTrouble::None);
  ASSERT_EQ(kept, first);
  ASSERT_STREQ(reinterpret_cast<const dirent64*>(buffer.data() + first)->d_name, all[run].name.c_str());
  ASSERT_TRUE(before.ended);
  RangeReader range;
  ASSERT_EQ(StartRange(range, reader, at, at + 1), RangeTrouble::None);
  std::vector<std::string> names;
  while (!range.ended) {
    ASSERT_EQ(ReadRange(range, buffer.data(), buffer.size(), kept), RangeTrouble::None);
    AddNames(buffer.data(), kept, names);
  }
  std::vector<std::string> expected;
  for (std::size_t i = run; i < all.size() && all[i].position == at; ++i) expected.push_back(all[i].name);
  EXPECT_EQ(names, expected);
}

}  // namespace
