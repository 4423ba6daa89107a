// Shows that sizes far beyond any buffer are handled whole by create, update and sort: a directory of a million
// entries, a line of 100 MB, ten million empty lines, a file five times the memory it may use. Slow (the million files
// alone take most of a minute), so the normal build runs it once.
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

void MakeEntries(const std::string& directory, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    const std::string path = directory + "/E" + std::to_string(i);
    const int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(handle, 0) << path;
    close(handle);
  }
}

TEST(LargeInput, DirectoryOfAMillionEntries) {
  constexpr unsigned Count = 1000000;
  TempDir dir;
  std::filesystem::create_directory(dir.PathOf("scan"));
  MakeEntries(dir.PathOf("scan"), Count);
  RunOptions options = In(dir);
  const RunResult created = RunTolvenix({"i", "FILES.IDX", "scan/*.*"}, options);
  ASSERT_EQ(created.exitCode, 0) << created.err;
  const std::string index = dir.Read("FILES.IDX");
  std::set<std::string> names;
  std::size_t lines = 0;
  for (std::size_t start = 0, end; (end = index.find("\r\n", start)) != std::string::npos; start = end + 2) {
    ++lines;
    names.insert(index.substr(start, end - start));
  }
  EXPECT_EQ(lines, Count);
  EXPECT_EQ(names.size(), std::size_t(Count)) << "a name listed twice";
  EXPECT_TRUE(names.contains("E0          ") && names.contains("E999999     "));

  const RunResult updated = RunTolvenix({"u", "FILES.IDX", "scan/*.*"}, options);
  ASSERT_EQ(updated.exitCode, 0) << updated.err;
  EXPECT_EQ(dir.Read("FILES.IDX").size(), index.size()) << "update of a complete index appended";

  const RunResult sorted = RunTolvenix({"s", "FILES.IDX"}, options);
  ASSERT_EQ(sorted.exitCode, 0) << sorted.err;
  std::string expected;
  for (const auto& name : names) expected += name + "\r\n";  // std::set holds them in byte order
  EXPECT_TRUE(dir.Read("FILES.IDX") == expected) << "the sorted index is not the million names in byte order";
}

// Sort keeps a line whole whatever its length, and an empty line is a line like any other.
TEST(LargeInput, SortOfHugeLines) {
  std::string emptyLines(10000000, '\n'), emptyLinesSorted;
  for (int i = 0; i < 10000000; ++i) emptyLinesSorted += "\r\n";
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"one line of 100 MB without a line end", std::string(100 << 20, 'x'), std::string(100 << 20, 'x') + "\r\n"},
      {"ten million empty lines ended by LF", emptyLines, emptyLinesSorted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("FILES.IDX", c.before);
    RunOptions options = In(dir);
    const RunResult result = RunTolvenix({"s", "FILES.IDX"}, options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string after = dir.Read("FILES.IDX");
    EXPECT_EQ(after.size(), c.after.size());
    EXPECT_TRUE(after == c.after);
  }
}

// Index-like lines, most of 8.3 names, with a description: some 30 bytes each.
std::vector<std::string> IndexLikeLines(std::size_t count) {
  std::mt19937 random(9);
  std::vector<std::string> lines(count);
  for (auto& line : lines) {
    for (int i = 0; i < 8; ++i) line += char('A' + random() % 26);
    line += ".TXT    about file " + std::to_string(random() % 1000000);
  }
  return lines;
}

// A file five times its budget of some 30 MB: many runs, whose merge has the whole budget to itself once the last
// run is written. The address-space limit leaves the program, its threads' stacks and its margin their room.
TEST(LargeInput, SortOfFiveTimesItsBudget) {
  std::vector<std::string> lines = IndexLikeLines(6500000);
  TempDir dir;
  dir.Write("FILES.IDX", Lines(lines));
  RunOptions options = In(dir);
  options.memoryLimit = 52 << 20;
  const RunResult result = RunTolvenix({"s", "FILES.IDX"}, options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(dir.Read("FILES.IDX") == Lines(Sorted(std::move(lines))));
}

// An index twice its budget of some 70 MB, in parts: each part's set has the memory that the index's text had.
TEST(LargeInput, UpdateOfTwiceItsBudget) {
  const std::vector<std::string> lines = IndexLikeLines(6500000);
  TempDir dir;
  const std::string index = Lines(lines);
  dir.Write("FILES.IDX", index);
  std::filesystem::create_directory(dir.PathOf("d"));
  for (const std::string& name : {lines[0].substr(0, 12), lines[4000000].substr(0, 12), std::string("NEW.TXT")}) {
    dir.Write("d/" + name.substr(0, name.find(' ')), "");
  }
  RunOptions options = In(dir);
  options.memoryLimit = 100 << 20;
  const RunResult result = RunTolvenix({"u", "FILES.IDX", "d/"}, options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string after = dir.Read("FILES.IDX");
  EXPECT_TRUE(after.compare(0, index.size(), index) == 0) << "the index's own lines changed";
  EXPECT_EQ(after.substr(index.size()), "NEW.TXT     \r\n");
}

// Update reads each line whole, whatever its size, and appends after the last one.
TEST(LargeInput, UpdateAfterHugeLines) {
  const struct {
    const char* what;
    std::string index;
  } cases[] = {
      {"one line of 100 MB", std::string(100 << 20, 'x') + "\r\n"},
      {"ten million empty lines",
       [] {
         std::string text;
         for (int i = 0; i < 10000000; ++i) text += "\r\n";
         return text;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("FILES.IDX", c.index);
    dir.Write("A.TXT", "");
    RunOptions options = In(dir);
    const RunResult result = RunTolvenix({"u", "FILES.IDX"}, options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string after = dir.Read("FILES.IDX");
    ASSERT_EQ(after.size(), c.index.size() + 28);
    EXPECT_EQ(after.compare(0, c.index.size(), c.index), 0);
    const std::string appended = after.substr(c.index.size());
    EXPECT_TRUE(appended == "A.TXT       \r\nFILES.IDX   \r\n" || appended == "FILES.IDX   \r\nA.TXT       \r\n")
        << appended;
  }
}

// A sorted index of many lines (the order that once made an unbalanced tree a chain) against a directory
// that holds every listed name and a few more: exactly those few are appended.
TEST(LargeInput, SortedIndexOfManyLinesAppendsExactlyTheMissingNames) {
  constexpr int Count = 300000;
  TempDir dir;
  std::filesystem::create_directory(dir.PathOf("d"));
  std::vector<std::string> listed;
  std::vector<std::string> missing;
  for (int i = 0; i < Count; ++i) {
    char name[16];
    snprintf(name, sizeof name, "F%06d.DAT", i);
    const int handle = open(dir.PathOf(std::string("d/") + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(handle, 0);
    close(handle);
    (i % 300 == 7 ? missing : listed).push_back(std::string(name) + " ");
  }
  std::sort(listed.begin(), listed.end());
  const std::string index = Lines(listed);
  dir.Write("FILES.IDX", index);
  RunOptions options = In(dir);
  const RunResult result = RunTolvenix({"u", "FILES.IDX", "d/"}, options);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string after = dir.Read("FILES.IDX");
  ASSERT_EQ(after.substr(0, index.size()), index);
  std::vector<std::string> appended = SplitLines(after.substr(index.size()));
  std::sort(appended.begin(), appended.end());
  std::sort(missing.begin(), missing.end());
  EXPECT_EQ(appended, missing);
}

}  // namespace
