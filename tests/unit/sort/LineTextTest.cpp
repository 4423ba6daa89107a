// Shows that a text read whole and indexed on several threads holds exactly the lines of the file, as the line rule
// takes them a byte at a time, wherever the threads' parts of it begin and end, and that the indexing tells a text that
// the sort would write unchanged from one it would not, and how long the sorted text will be.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors/PendingError.h"
#include "sort/LineSort.h"
#include "tests/support/TempDir.h"
#include "tests/unit/sort/ReadWhole.h"

namespace {

struct Read {
  std::vector<std::string> lines;
  bool writtenAlready = false;
  std::uint64_t lineBytes = 0;
};

// The text's lines by the rule, a byte at a time: CR LF, CR and LF each end a line, and the first Ctrl-Z the text.
std::vector<std::string> ByTheRule(const std::string& text) {
  const std::string_view t = std::string_view(text).substr(0, text.find('\x1A'));
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\r' && t[i] != '\n') {
      line += t[i];
      continue;
    }
    lines.push_back(line);
    line.clear();
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The file read whole, indexed, and its lines in order.
Read ByReadText(const std::string& path) {
  TextLines tree;
  ReadWhole(path, tree);
  Read read;
  read.writtenAlready = WrittenAlready(tree);
  read.lineBytes = tree.lineBytes;
  SortLines(tree);
  auto visit = [&](std::string_view line) { read.lines.emplace_back(line); };
  VisitFromText(tree, 0, tree.count, visit);
  return read;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Texts of a few megabytes, so that several threads index them, made of short lines with every kind of line end,
// CR LF most of all: wherever a thread's part begins (between a CR and its LF, say), both readings agree.
TEST(LineText, HoldsEveryLineOfTheText) {
  TempDir dir;
  std::mt19937 random(4242);
  const std::string tokens[] = {"\r\n", "\r\n", "\r\n", "\r", "\n", "a", "b.Z", "\x80\xFF", " "};
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Parts for threads of their own, then one large enough to be read in several chunks.
    const std::size_t size = std::size_t(5 << 19) + random() % 65536 + (round < 4 ? 0 : std::size_t(7) << 20);
    std::string text;
    while (text.size() < size) text += tokens[random() % std::size(tokens)];
    // The text ends there, and padding follows it.
    if (round % 2 == 1) std::fill(text.begin() + std::ptrdiff_t(text.size() / 2), text.end(), '\x1A');
    const std::string path = dir.Write("text", text);
    PendingError = 0;
    const std::vector<std::string> expected = ByTheRule(text);
    const Read read = ByReadText(path);
    ASSERT_EQ(PendingError, 0u);
    ASSERT_EQ(read.lines.size(), expected.size());
    EXPECT_TRUE(read.lines == Sorted(expected));
    EXPECT_FALSE(read.writtenAlready);
    // What the sort will write, each line ended by CR LF, is known before it writes (its status line tells it).
    std::uint64_t bytes = 0;
    for (const auto& line : expected) bytes += line.size();
    EXPECT_EQ(read.lineBytes, bytes);
  }
}

TEST(LineText, TellsATextThatTheSortWouldWriteUnchanged) {
  TempDir dir;
  std::string many;
  for (int i = 100000; i < 400000; ++i) many += "LINE" + std::to_string(i) + "\r\n";
  const struct {
    const char* what;
    std::string text;
    bool writtenAlready;
  } cases[] = {
      {"empty", "", true},
      {"in order with CR LF", "A\r\nB\r\nB\r\nC\r\n", true},
      {"large, in order with CR LF", many, true},
      {"an empty line first", "\r\nA\r\n", true},
      {"out of order", "B\r\nA\r\n", false},
      {"large, out of order at the end", many + "A\r\n", false},
      {"LF endings", "A\nB\n", false},
      {"a CR alone", "A\rB\r\n", false},
      {"no final line end", "A\r\nB", false},
      {"text after a Ctrl-Z", "A\r\nB\r\n\x1A", false},
      {"a last LF more", "A\r\nB\r\n\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PendingError = 0;
    const Read read = ByReadText(dir.Write("text", c.text));
    EXPECT_EQ(read.writtenAlready, c.writtenAlready);
    EXPECT_EQ(PendingError, 0u);
  }
}

}  // namespace
