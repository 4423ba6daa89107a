// Shows that a text sorted through runs, under budgets that make two runs, sixteen, and more than can be merged at
// once, comes out byte for byte as the sort in memory writes it, and that the run files leave nothing behind.
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "errors/PendingError.h"
#include "sort/LineRuns.h"
#include "sort/LineSort.h"
#include "sort/RunMerge.h"
#include "tests/support/TempDir.h"
#include "tests/unit/sort/ReadWhole.h"
#include "textfile/TextFile.h"

namespace {

// Lines of index files and of awkward ones: long, empty, sharing beginnings, every kind of line end.
std::string RandomText(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  const char* const ends[] = {"\r\n", "\r\n", "\n", "\r"};
  std::string text;
  while (text.size() < bytes) {
    std::string line = random() % 8 == 0 ? std::string("SHARED.BEGINNING.") : std::string();
    const std::size_t length = random() % 16 == 0 ? random() % 3000 : random() % 40;
    for (std::size_t i = 0; i < length; ++i) line += char("AB.C 09az\x80\xFF"[random() % 12]);
    text += line + ends[random() % 4];
  }
  return text;
}

std::string InMemory(const std::string& path) {
  TextLines tree;
  ReadWhole(path, tree);
  std::string sorted;
  WriteInOrder(
      tree, [&](std::string_view lines) { sorted += lines; },
      [&](std::string_view line) { (sorted += line) += "\r\n"; });
  return sorted;
}

struct ThroughRuns {
  std::string sorted;
  std::size_t runs = 0;
  std::uint64_t bytes = 0;  // what the runs said the merge would write
};

ThroughRuns InRuns(const std::string& path, std::uint64_t budget) {
  TextFile file;
  Bind(file, path);
  OpenForReading(file);
  TextLines tree;
  const bool ended = ReadText(file, tree.text, RunTextBytes(budget));
  LineRuns runs;
  StartRuns(runs, file, budget);
  ThroughRuns result;
  EXPECT_EQ(MakeRuns(runs, file, tree, ended), RunMade::Made);
  CloseFile(file);
  result.runs = runs.runs.size();
  result.bytes = runs.bytes;
  RunMerge merge;
  EXPECT_TRUE(StartMerge(runs, merge));
  for (std::string_view lines; NextMerged(merge, lines);) result.sorted += lines;
  ReleaseRuns(runs);
  return result;
}

TEST(LineRuns, GiveWhatTheSortInMemoryGives) {
  TempDir dir;
  const struct {
    std::size_t bytes;
    std::uint64_t budget;
    std::size_t leastRuns, mostRuns;  // how many runs that makes
  } cases[] = {
      {6 << 20, 8 << 20, 2, 3},     // two runs
      {14 << 20, 2 << 20, 16, 40},  // sixteen and more, merged at once
      {10 << 20, 1 << 20, 20, 80},  // more than the 14 that a budget of a megabyte merges at once
  };
  unsigned seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE("budget " + std::to_string(c.budget));
    const std::string path = dir.Write("text", RandomText(c.bytes, ++seed));
    PendingError = 0;
    const std::string expected = InMemory(path);
    const ThroughRuns result = InRuns(path, c.budget);
    ASSERT_EQ(PendingError, 0u);
    EXPECT_GE(result.runs, c.leastRuns);
    EXPECT_LE(result.runs, c.mostRuns);
    EXPECT_EQ(result.sorted.size(), expected.size());
    EXPECT_EQ(result.bytes, expected.size());
    EXPECT_TRUE(result.sorted == expected);
    EXPECT_EQ(dir.Listing(), "text\n") << "a run file was left";
  }
}

// A line longer than a run may hold grows the run to it; one longer than the merge can hold beside the other runs'
// buffers (half the budget) cannot be sorted.
TEST(LineRuns, ALineLongerThanARunOrTheBudget) {
  TempDir dir;
  const std::string longLine(3 << 20, 'L');
  const std::string path = dir.Write("text", "b\r\n" + longLine + "\r\na\r\n");
  PendingError = 0;
  EXPECT_TRUE(InRuns(path, 8 << 20).sorted == longLine + "\r\na\r\nb\r\n");
  TextFile file;
  Bind(file, path);
  OpenForReading(file);
  TextLines tree;
  const bool ended = ReadText(file, tree.text, RunTextBytes(4 << 20));
  LineRuns runs;
  StartRuns(runs, file, 4 << 20);
  EXPECT_EQ(MakeRuns(runs, file, tree, ended), RunMade::NeedsRoom);
  CloseFile(file);
  ReleaseRuns(runs);
  EXPECT_EQ(PendingError, 0u);
}

}  // namespace
