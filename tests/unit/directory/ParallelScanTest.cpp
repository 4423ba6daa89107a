// The parallel scan of a hashed directory against one sequential reading of it: ranges whose boundaries fall on
// entries' positions, one past them, between them and around single entries, on one thread or several, give the
// entries of the sequential scan in its order; the detection says no where the positions are not hashes.
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "directory/HashedDirectory.h"
#include "directory/ParallelScan.h"
#include "index/Characters.h"
#include "index/EntryName.h"
#include "system/Threads.h"
#include "tests/support/HashedDirectories.h"
#include "tests/support/TempDir.h"

namespace {

// The names of records.
void TakeRecords(const char* records, std::size_t size, std::vector<std::string>& names) {
  for (std::size_t offset = 0; offset < size;) {
    const auto* record = reinterpret_cast<const dirent64*>(records + offset);
    names.emplace_back(record->d_name);
    offset += record->d_reclen;
  }
}

// The names of records handed on, each checked against its note.
void TakeNotedRecords(const char* records, std::size_t size, const NameNote* notes, std::vector<std::string>& names) {
  // The records are read as the kernel's structs: each piece starts on their alignment, as getdents64's buffer does.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(records) % alignof(dirent64), 0u);
  for (std::size_t offset = 0; offset < size; ++notes) {
    const auto* record = reinterpret_cast<const dirent64*>(records + offset);
    const std::string name = record->d_name;
    EXPECT_EQ(notes->length, name.size()) << name;
    EXPECT_EQ(notes->characters, CharacterCount(name)) << name;
    EXPECT_EQ(notes->fitsOnOneLine, FitsOnOneLine(name)) << name;
    names.push_back(name);
    offset += record->d_reclen;
  }
}

// What a scan delivers, the sequential reading's part included where it gives up.
std::vector<std::string> Delivered(ParallelScanHandle scan, int handle) {
  std::vector<std::string> names;
  EXPECT_NE(scan, nullptr);
  if (scan == nullptr) return names;
  for (;;) {
    const char* records = nullptr;
    std::size_t size = 0;
    const NameNote* notes = nullptr;
    std::uint64_t resumeAt = 0;
    const Delivery delivery = NextRecords(*scan, records, size, notes, resumeAt);
    if (delivery == Delivery::Records) {
      TakeNotedRecords(records, size, notes, names);
      continue;
    }
    if (delivery == Delivery::Sequential) {
      ADD_FAILURE() << "the parallel scan gave up at " << resumeAt;
      lseek(handle, off_t(resumeAt), SEEK_SET);
      std::vector<char> buffer(1 << 16);
      for (ssize_t n; (n = getdents64(handle, buffer.data(), buffer.size())) > 0;) {
        TakeRecords(buffer.data(), std::size_t(n), names);
      }
    }
    return names;
  }
}

std::vector<std::string> NamesOf(const std::vector<Positioned>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

class HashedDirectoryScan : public testing::Test {
 protected:
  void SetUp() override {
    scan = dir.PathOf("scan");
    std::filesystem::create_directory(scan);
    MakeFiles(scan, MixedNames(12000));
    if (!IsHashedExt4Directory(scan)) GTEST_SKIP() << "the temporary directory is not on ext4 with hashed directories";
    handle = open(scan.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    entries = ReadPositioned(handle);
    ASSERT_EQ(entries.size(), 12002u);
  }
  void TearDown() override {
    if (handle >= 0) close(handle);
  }

  // Boundaries 0 < ... < the end, from the positions given.
  static std::vector<std::uint64_t> Boundaries(std::vector<std::uint64_t> cuts) {
    std::vector<std::uint64_t> boundaries = {0};
    std::sort(cuts.begin(), cuts.end());
    for (const std::uint64_t cut : cuts) {
      if (cut > boundaries.back() && cut < EndOfHashedDirectory) boundaries.push_back(cut);
    }
    boundaries.push_back(EndOfHashedDirectory);
    return boundaries;
  }

  std::vector<std::string> Over(const std::vector<std::uint64_t>& boundaries, unsigned threads) {
    return Delivered(StartParallelScanOver(handle, boundaries.data(), boundaries.size() - 1, threads), handle);
  }

  TempDir dir;
  std::string scan;
  int handle = -1;
  std::vector<Positioned> entries;
};

TEST_F(HashedDirectoryScan, IsDetected) {
  std::uint64_t bytes = 0;
  EXPECT_TRUE(IsHashedDirectory(handle, bytes));
  EXPECT_GE(bytes, 16u * 4096);
  EXPECT_TRUE(ReadsHashPositions(handle));
  // "." and ".." come from the index's header, at 0 and at the hash 2's position.
  EXPECT_EQ(entries[0].name, ".");
  EXPECT_EQ(entries[0].position, 0u);
  EXPECT_EQ(entries[1].name, "..");
  EXPECT_EQ(entries[1].position, std::uint64_t(1) << 32);
}

TEST_F(HashedDirectoryScan, BoundariesOnAroundAndBetweenEntriesGiveTheSequentialOrder) {
  const std::vector<std::string> expected = NamesOf(entries);
  const struct {
    const char* name;
    std::uint64_t shift;  // the boundary's distance from an entry's position
    std::size_t every;    // a boundary at every so many entries
  } cases[] = {
      {"on every 97th entry's position", 0, 97},
      {"one past every 97th entry's position", 1, 97},
      {"on every entry's position: ranges of one entry", 0, 1},
      {"one past every entry's: one entry and an empty range", 1, 1},
      {"one past every third entry", 1, 3},
  };
  for (const auto& c : cases) {
    std::vector<std::uint64_t> cuts;
    for (std::size_t i = 1; i < entries.size(); i += c.every) {
      cuts.push_back(entries[i].position + c.shift);
      if (c.every == 1 && c.shift == 1) cuts.push_back(entries[i].position);
    }
    for (const unsigned threads : {1u, 3u, 16u}) {
      EXPECT_TRUE(Over(Boundaries(cuts), threads) == expected) << c.name << ", " << threads << " threads";
    }
  }
}

TEST_F(HashedDirectoryScan, RangesOfTheScansOwnChoiceGiveTheSequentialOrder) {
  std::uint64_t bytes = 0;
  ASSERT_TRUE(IsHashedDirectory(handle, bytes));
  for (int run = 0; run < 5; ++run) {
    const ParallelScanHandle scan = StartParallelScan(handle, bytes);
    // The processors this process may use, as the scan counts them (taskset holds it to fewer than the machine's).
    if (scan == nullptr && AvailableThreads() < 2) GTEST_SKIP() << "one processor: no readers";
    ASSERT_NE(scan, nullptr);
    EXPECT_LE(ParallelScanBytes(*scan), std::size_t(32) * 128 * 1024);
  }
  EXPECT_TRUE(Delivered(StartParallelScan(handle, bytes), handle) == NamesOf(entries));
}

TEST(HashedDirectoryDetection, SaysNoWherePositionsAreNoHashes) {
  TempDir dir;
  std::filesystem::create_directory(dir.PathOf("small"));
  MakeFiles(dir.PathOf("small"), MixedNames(20));
  const int small = open(dir.PathOf("small").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(small, 0);
  std::uint64_t bytes = 0;
  // One block: read in hash order, but without an index to seek in.
  EXPECT_FALSE(IsHashedDirectory(small, bytes));
  close(small);
  // A tmpfs, where a system has one there (a chroot may hold a plain directory).
  struct statfs kind {};
  if (statfs("/dev/shm", &kind) == 0 && kind.f_type == TMPFS_MAGIC) {
    const int shm = open("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(shm, 0);
    EXPECT_FALSE(IsHashedDirectory(shm, bytes));
    EXPECT_FALSE(ReadsHashPositions(shm));
    close(shm);
  }
}

}  // namespace
