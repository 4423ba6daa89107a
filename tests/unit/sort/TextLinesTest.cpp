// Shows that Compare orders by unsigned bytes with the shorter string first, and that the TextLines hands back
// every line inserted, in exactly Compare's order, whatever the input's order, size or shared beginnings.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sort/LineGather.h"
#include "sort/LineSort.h"
#include "system/System.h"
#include "tests/support/TextFill.h"
#include "textfile/Compare.h"

namespace {

int Sign(int n) { return (n > 0) - (n < 0); }

TEST(Compare, OrdersUnsignedBytesShorterFirst) {
  const struct {
    std::string a, b;
    int order;
  } cases[] = {
      {"", "", 0},
      {"", "a", -1},
      {"", std::string(1, '\0'), -1},
      {"A.TXT", "A.TXT", 0},
      {" ", ".", -1},
      {".", "0", -1},
      {"9", "A", -1},
      {"Z.TXT", "a.txt", -1},
      {"z", "\x7F", -1},
      {"\x7F", "\x80", -1},
      {"\x80", "\xFF", -1},
      {"zzz", "\xE9", -1},
      {"A.TXT", "A.TXT       ", -1},
      {"A           ", "A.TXT       ", -1},
      {"ab", "b", -1},
      {"a", std::string("a\0", 2), -1},
      {"abcdefgh1", "abcdefgh2", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    EXPECT_EQ(Sign(Compare(c.a, c.b)), c.order);
    EXPECT_EQ(Sign(Compare(c.b, c.a)), -c.order);
  }
}

enum class Room { Reserved, Grown };

// Adds a line to the tree's text, an LF after it, as a text read in holds it.
void AddLine(TextLines& tree, std::string_view line) {
  ASSERT_TRUE(AddText(tree.text, line) && AddText(tree.text, "\n"));
}

std::vector<std::string> ThroughTree(const std::vector<std::string>& lines, Room room) {
  TextLines tree;
  if (room == Room::Reserved) {
    std::uint64_t bytes = 0;
    for (const auto& line : lines) bytes += line.size() + 1;
    EXPECT_TRUE(ReserveText(tree.text, bytes));
  }
  for (const auto& line : lines) AddLine(tree, line);
  std::vector<std::string> visited;
  SortLines(tree);
  auto visit = [&](std::string_view line) { visited.emplace_back(line); };
  VisitFromText(tree, 0, tree.count, visit);
  Release(tree);
  EXPECT_EQ(tree.count, 0u);
  return visited;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
  return lines;
}

void ExpectSortedByTree(const std::vector<std::string>& lines) {
  const std::vector<std::string> expected = Sorted(lines);
  for (const Room room : {Room::Reserved, Room::Grown}) {
    EXPECT_EQ(ThroughTree(lines, room), expected) << (room == Room::Reserved ? "reserved" : "grown");
  }
}

std::vector<std::string> Numbered(std::string_view prefix, int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(std::string(prefix) + std::to_string(1000000 + i));
  return lines;
}

TEST(TextLines, EmptyTreeVisitsNothing) {
  EXPECT_TRUE(ThroughTree({}, Room::Grown).empty());
  EXPECT_TRUE(ThroughTree({}, Room::Reserved).empty());
}

TEST(TextLines, OrdersAwkwardLines) {
  const std::string longPrefix(1000, 'p');
  std::vector<std::string> ascending = Numbered("", 300), descending = ascending;
  std::reverse(descending.begin(), descending.end());
  const struct {
    const char* what;
    std::vector<std::string> lines;
  } cases[] = {
      {"one empty line", {""}},
      {"equal keys", {"B", "A", "B", "B", "", "A", ""}},
      {"many equal keys", std::vector<std::string>(500, "SAME.TXT    ")},
      {"ascending", ascending},
      {"descending", descending},
      {"case and punctuation", {"a.txt", "Z.TXT", "A.TXT", "A ", ".", " ", "0", "a", "A"}},
      {"bytes from 128 up", {"\xFF", "\x80", "\xE9t\xE9", "z", "\x7F", "\x80\x80", "A\xC3\xA9", "A"}},
      {"nul bytes", {std::string("a\0b", 3), "a", std::string("a\0", 2), std::string("\0", 1), ""}},
      {"prefixes of others", {"abcdefghijklmnop", "abc", "abcdefgh", "abcdefg", "a", "", "abcdefghijklmno"}},
      {"after 7 bytes", {"", "1234567b", "1234567a", "1234567", "1234567a"}},
      {"after 8 bytes", {"", "12345678b", "12345678a", "12345678", "12345678 "}},
      {"after 15 bytes", {"", "123456789abcdefz", "123456789abcdefa", "123456789abcdef"}},
      {"after 16 bytes", {"", "123456789abcdefgz", "123456789abcdefga", "123456789abcdefg"}},
      {"long shared prefix", {longPrefix + "b", longPrefix + "a", longPrefix, longPrefix + "a" + longPrefix, "q"}},
      {"all share a prefix", Numbered(longPrefix, 200)},
      {"lengths of one and two length bytes",
       {std::string(127, 'x'), std::string(128, 'x'), std::string(16383, 'x'), std::string(16384, 'x'),
        std::string(16384, 'w'), std::string(100000, 'x')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSortedByTree(c.lines);
  }
}

// Lines from a small alphabet with random shared beginnings make ties at every depth, on both sides of the
// sizes at which the sort changes method (insertion, copy, in place, threads).
TEST(TextLines, MatchesStdSortOnRandomLines) {
  std::mt19937 random(20240611);
  const std::string alphabet("\0 .Aaz\x80\xFF", 8);
  const std::vector<std::string> prefixes = {"", "PREFIX", "PREFIX.", std::string(40, '.')};
  for (const std::size_t size : {2, 31, 32, 33, 100, 1000, 8191, 8192, 8193, 65535, 65536, 65537, 150000}) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::vector<std::string> lines(size);
    for (auto& line : lines) {
      line = prefixes[random() % prefixes.size()];
      const std::size_t length = random() % 24, narrow = random() % 12;
      for (std::size_t i = 0; i < length; ++i) line += alphabet[random() % (i < narrow ? 2 : alphabet.size())];
    }
    ExpectSortedByTree(lines);
  }
}

TEST(TextLines, SharedPrefixOfAllLinesIsSkippedCorrectly) {
  std::mt19937 random(7);
  std::vector<std::string> lines(70000);
  for (auto& line : lines) line = std::string(40, 'P') + std::to_string(random() % 50000);
  lines.push_back(std::string(40, 'P'));
  ExpectSortedByTree(lines);
}

// Index-like lines enough to fill more than the text size at which other threads stage the lines for the writing,
// with a few longer than a staging buffer, which the writing takes from the text.
std::vector<std::string> LargeInput() {
  std::mt19937 random(31);
  std::vector<std::string> lines(420000);
  for (auto& line : lines) {
    line.clear();
    for (std::size_t i = 0; i < 8; ++i) line += char('A' + random() % 26);
    line += ".TXT";
    if (random() % 2) line += " a description of the file, " + std::to_string(random() % 1000);
  }
  for (const char fill : {'M', 'B', 'Z'}) lines.push_back(std::string(1536 * 1024, fill));
  lines.push_back(std::string(900 * 1024, 'M'));
  lines.push_back(std::string(700 * 1024, 'M') + "x");
  return lines;
}

TEST(TextLines, LargeInputVisitedInOrderThroughStaging) { ExpectSortedByTree(LargeInput()); }

TEST(TextLines, StagingHandsOutEveryLineOnce) {
  if (System::AvailableProcessors() < 2) GTEST_SKIP() << "one processor: no thread stages the lines";
  TextLines tree;
  for (const auto& line : LargeInput()) AddLine(tree, line);
  SortLines(tree);
  LineGather gather;
  ASSERT_TRUE(StartGather(gather, tree));
  GatheredChunk chunk;
  std::size_t done = 0, partial = 0, chunks = 0;
  while (NextChunk(gather, chunk)) {
    EXPECT_EQ(chunk.first, done);
    ASSERT_LE(chunk.first + chunk.staged, chunk.end);
    // Staged in the final form: each line and its CR LF, and nothing else.
    std::string expected;
    for (std::size_t i = chunk.first; i < chunk.first + chunk.staged; ++i) {
      expected.append(LineOf(tree, tree.views[i])).append("\r\n");
    }
    ASSERT_TRUE(std::string_view(reinterpret_cast<const char*>(chunk.data), chunk.bytes) == expected);
    partial += chunk.staged < chunk.end - chunk.first;
    ++chunks;
    done = chunk.end;
    ChunkDone(gather);
  }
  FinishGather(gather);
  EXPECT_EQ(done, tree.count);
  EXPECT_GT(chunks, 2u);
  EXPECT_GE(partial, 1u);
}

// The writing begins while the sort goes on: the threads sort the groups of buckets in output order and gather each
// as soon as it is sorted. What is written is every line once, in order, each with its CR LF, whatever the input's
// order and however many lines share each first byte (one bucket alone is a group of its own).
TEST(TextLines, WritesInOrderWhileItSorts) {
  std::vector<std::string> skewed = LargeInput();
  for (std::size_t i = 0; i < skewed.size(); i += 3) skewed[i] = "Q" + skewed[i];
  std::vector<std::string> reversed = LargeInput();
  std::sort(reversed.rbegin(), reversed.rend());
  for (const auto* input : {&skewed, &reversed}) {
    TextLines tree;
    for (const auto& line : *input) AddLine(tree, line);
    std::string written;
    WriteInOrder(
        tree, [&](std::string_view lines) { written += lines; },
        [&](std::string_view line) { (written += line) += "\r\n"; });
    EXPECT_TRUE(tree.sorted);
    std::vector<std::string> expected = *input;
    std::sort(expected.begin(), expected.end());
    std::string joined;
    for (const auto& line : expected) (joined += line) += "\r\n";
    EXPECT_EQ(written.size(), joined.size());
    EXPECT_TRUE(written == joined) << "not every line once, in order";
  }
}

}  // namespace
