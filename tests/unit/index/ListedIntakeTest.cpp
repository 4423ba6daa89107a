// The intake of an index's keys on worker threads against the one-thread listing of the same text: the same answer
// for every name, asked on the main thread (Lists, which waits for the intake) and on several threads at once
// (ListsShared); and the parallel scan's readers mark exactly the records of the names listed.
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "index/HashedDirectory.h"
#include "index/ListedNames.h"
#include "index/ParallelScan.h"
#include "system/Threads.h"
#include "tests/support/HashedDirectories.h"
#include "tests/support/Lines.h"
#include "tests/support/TempDir.h"

namespace {

// An index that lists every third name, with descriptions, tabs and lines that list nothing in between.
TextBuffer IndexText(const std::vector<std::string>& names) {
  TextBuffer text;
  std::string lines;
  for (std::size_t i = 0; i < names.size(); i += 3) {
    lines += Padded(names[i]) + (i % 2 ? " notes" : i % 5 ? "\tmore" : "") + "\r\n";
    if (i % 7 == 0) lines += "  not a name\r\n";
  }
  AppendText(text, lines);
  return text;
}

TEST(ListedIntake, AnswersAsTheListingOnOneThread) {
  const std::vector<std::string> names = MixedNames(60000, 5);
  const TextBuffer text = IndexText(names);
  const std::uint64_t keys = KeysIn(text);
  ListedNames one, many;
  ListText(one, text, std::size_t(keys));
  ListTextMeanwhile(many, text, std::size_t(keys));
  // Asked at once from other threads, as the scan's readers ask once the listing is complete.
  while (!ListingComplete(many)) {
  }
  std::vector<char> shared(names.size());
  auto ask = [&](unsigned part) {
    for (std::size_t i = part; i < names.size(); i += 4) shared[i] = ListsShared(many, names[i]) ? 1 : 0;
  };
  RunOnWorkers(4, ask);
  std::size_t listed = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool expected = Lists(one, names[i]);
    listed += expected ? 1 : 0;
    EXPECT_EQ(Lists(many, names[i]), expected) << names[i];
    EXPECT_EQ(shared[i] != 0, expected) << names[i];
  }
  EXPECT_EQ(listed, (names.size() + 2) / 3);
  Release(one);
  Release(many);
}

// Update starts the scan's readers between the intake's two halves: from the first, the listing is incomplete (a
// reader that took it for complete would mark nothing, the set being empty), and the second completes it.
TEST(ListedIntake, IsIncompleteFromItsPreparationUntilItsThreadsHaveTakenEveryKeyIn) {
  const std::vector<std::string> names = MixedNames(20000, 3);
  const TextBuffer text = IndexText(names);
  ListedNames listed;
  PrepareIntake(listed, text, std::size_t(KeysIn(text)));
  EXPECT_FALSE(ListingComplete(listed));
  StartIntake(listed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ListingComplete(listed) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(ListingComplete(listed));
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ListsShared(listed, names[i]), i % 3 == 0) << names[i];
  Release(listed);
}

// What a test sees of the records handed over: each name, how many are marked, and the marks that disagree with
// the listing (a marked name it does not list, an unmarked one it does).
struct Tally {
  std::vector<std::string> names;
  std::size_t marked = 0, markedUnlisted = 0, unmarkedListed = 0;
};

void Count(Tally& tally, ListedNames& listed, const char* piece, std::size_t size) {
  for (std::size_t offset = 0; offset < size;) {
    const auto* record = reinterpret_cast<const dirent64*>(piece + offset);
    const bool mark = MarkedListed(piece + offset), lists = Lists(listed, record->d_name);
    tally.names.emplace_back(record->d_name);
    tally.marked += mark ? 1 : 0;
    tally.markedUnlisted += mark && !lists ? 1 : 0;
    tally.unmarkedListed += !mark && lists ? 1 : 0;
    offset += record->d_reclen;
  }
}

TEST(ListedIntake, ReadersMarkTheRecordsOfListedNames) {
  TempDir dir;
  const std::string scan = dir.PathOf("scan");
  std::filesystem::create_directory(scan);
  const std::vector<std::string> names = MixedNames(12000, 9);
  MakeFiles(scan, names);
  if (!IsHashedExt4Directory(scan)) GTEST_SKIP() << "the temporary directory is not on ext4 with hashed directories";
  const TextBuffer text = IndexText(names);
  ListedNames listed;
  ListTextMeanwhile(listed, text, std::size_t(KeysIn(text)));
  while (!ListingComplete(listed)) {
  }
  const int handle = open(scan.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(handle, 0);
  std::uint64_t bytes = 0;
  ASSERT_TRUE(IsHashedDirectory(handle, bytes));
  ParallelScanHandle parallel = StartParallelScan(handle, bytes, 0, &listed);
  if (parallel == nullptr && AvailableThreads() < 2) {
    close(handle);
    GTEST_SKIP() << "one processor: no readers";
  }
  ASSERT_NE(parallel, nullptr);
  Tally tally;
  const char* piece = nullptr;
  std::size_t size = 0;
  std::uint64_t resumeAt = 0;
  while (NextRecords(*parallel, piece, size, resumeAt) == Delivery::Records) Count(tally, listed, piece, size);
  close(handle);
  EXPECT_EQ(tally.names.size(), names.size() + 2);
  EXPECT_EQ(tally.marked, (names.size() + 2) / 3);
  EXPECT_EQ(tally.markedUnlisted + tally.unmarkedListed, 0u);
  Release(listed);
}

// Records read before the listing was complete are marked once it is, on the command's side (the readers of a
// hashed directory mark what they read after): exactly the listed ones, none lost, none twice, whichever side
// marked them. The listing is made complete, then marked incomplete again for the scan's start, as an intake still
// going on leaves it, and complete once the first records are handed over.
TEST(ListedIntake, RecordsReadBeforeTheListingIsCompleteAreMarkedExactly) {
  if (AvailableThreads() < 2) GTEST_SKIP() << "one processor: no reader runs beside the command";
  TempDir dir;
  const std::string scan = dir.PathOf("scan");
  std::filesystem::create_directory(scan);
  const std::vector<std::string> names = MixedNames(30000, 11);
  MakeFiles(scan, names);
  const TextBuffer text = IndexText(names);
  for (const bool hashed : {true, false}) {
    SCOPED_TRACE(hashed ? "the parallel scan" : "the reading ahead");
    if (hashed && !IsHashedExt4Directory(scan)) continue;
    ListedNames listed;
    ListTextMeanwhile(listed, text, std::size_t(KeysIn(text)));
    while (!ListingComplete(listed)) {
    }
    listed.partsLeft->store(1, std::memory_order_release);
    const int handle = open(scan.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    std::uint64_t bytes = 0;
    // A window that holds the whole directory, so that the readers may read it all before the listing completes.
    constexpr std::size_t Ahead = std::size_t(8) << 20;
    ParallelScanHandle parallel = hashed && IsHashedDirectory(handle, bytes)
                                      ? StartParallelScan(handle, bytes, Ahead, &listed)
                                      : StartReadAhead(handle, Ahead, &listed);
    ASSERT_NE(parallel, nullptr);
    Tally tally;
    std::size_t pieces = 0;
    const char* piece = nullptr;
    std::size_t size = 0;
    std::uint64_t resumeAt = 0;
    while (NextRecords(*parallel, piece, size, resumeAt) == Delivery::Records) {
      if (++pieces == 1) {
        // The readers go on meanwhile: the listing completes once some of what they read waits to be taken.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (PiecesWaiting(*parallel) < 4 && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(PiecesWaiting(*parallel), 4u);
        listed.partsLeft->store(0, std::memory_order_release);
      }
      Count(tally, listed, piece, size);
    }
    close(handle);
    parallel.reset();
    std::vector<std::string> expected = names;
    expected.insert(expected.end(), {".", ".."});
    EXPECT_TRUE(Sorted(tally.names) == Sorted(expected)) << "records lost or handed over twice";
    EXPECT_EQ(tally.names.size(), names.size() + 2);
    EXPECT_EQ(tally.markedUnlisted, 0u) << "a record marked whose name the index does not list";
    // What waited was marked on the command's side; what the first piece holds, the command looks up itself.
    EXPECT_GT(tally.marked, 0u);
    EXPECT_LE(tally.marked, (names.size() + 2) / 3);
    Release(listed);
  }
}

}  // namespace
