// Shows the end-of-text rule as update and sort meet it, on a file and on standard input: the first Ctrl-Z ends the
// text and Ctrl-Z padding may follow it, but text after the mark stops the run with error 106 and changes nothing.
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

const std::string ListedNames = "A.TXT       one\r\n";
const std::string Appended = "B.TXT       \r\n";

// Larger than several chunks of the reading, so that a mark may lie past the first; reversed, so that the sort has
// work to do.
struct LargeText {
  std::string text, sorted;
  LargeText() {
    std::vector<std::string> lines;
    for (int i = 0; i < 320000; ++i) lines.push_back("LINE" + std::to_string(1000000 + i) + " of a large index");
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) text += *line + "\r\n";
    text = ListedNames + text;
    sorted = ListedNames + Lines(lines);
  }
};

const LargeText& Large() {
  static const LargeText large;
  return large;
}

struct Case {
  std::string what;
  std::string content;
  bool textAfterMark;  // else the update appends Appended after the text, and the sort writes sorted
  std::string sorted;
  bool large = false;
};

std::vector<Case> Cases() {
  const std::string padding(5 << 20, '\x1A');
  return {
      {"a mark at the end", ListedNames + "\x1A", false, ListedNames},
      {"a run of padding at the end", ListedNames + "\x1A\x1A\x1A\x1A", false, ListedNames},
      {"text after the mark", ListedNames + "\x1A" + "B.TXT       typed\r\n", true, ""},
      {"padding, then text", ListedNames + "\x1A\x1A\x1A" + "B.TXT       typed\r\n", true, ""},
      {"a mark inside a line", "A.TXT       one\x1A two\r\n", true, ""},
      {"a large file, its mark in its last bytes", Large().text + "\x1Ax", true, "", true},
      {"a large file, padding from its middle to its end", Large().text + padding, false, Large().sorted, true},
      {"a large file, padding from its middle, then a byte of text", Large().text + padding + "x", true, "", true},
  };
}

enum class How { UpdateFile, UpdateInput, SortFile, SortInput, SortFileInRuns, UpdateFileInParts };

struct Way {
  const char* what;
  How how;
};

constexpr Way Ways[] = {
    {"update of a file", How::UpdateFile},
    {"update of standard input", How::UpdateInput},
    {"sort of a file", How::SortFile},
    {"sort of standard input", How::SortInput},
    {"sort of a file in runs", How::SortFileInRuns},
    {"update of a file in parts", How::UpdateFileInParts},
};

TEST(EndOfText, PaddingAfterTheMarkIsCutAndTextAfterItStopsTheRun) {
  for (const Case& c : Cases()) {
    for (const Way& way : Ways) {
      const bool update =
          way.how == How::UpdateFile || way.how == How::UpdateInput || way.how == How::UpdateFileInParts;
      const bool input = way.how == How::UpdateInput || way.how == How::SortInput;
      const bool bounded = way.how == How::SortFileInRuns || way.how == How::UpdateFileInParts;
      // Only a large file is larger than the memory that a limit leaves; the sanitizers ignore such limits.
      if (bounded && (!c.large || AddressSanitized)) continue;
      SCOPED_TRACE(c.what + ", " + way.what);
      TempDir dir;
      std::filesystem::create_directory(dir.PathOf("scan"));
      dir.Write("scan/A.TXT", "");
      dir.Write("scan/B.TXT", "");
      RunOptions options = In(dir);
      if (input) {
        options.input = c.content;
      } else {
        dir.Write("FILES.IDX", c.content);
      }
      if (bounded) options.memoryLimit = update ? 24 << 20 : 16 << 20;
      const std::string index = input ? "" : "FILES.IDX";
      const RunResult result = RunTolvenix(
          update ? std::vector<std::string>{"u", index, "scan/*.*"} : std::vector<std::string>{"s", index}, options);
      const std::string progress = Banner() + (update ? "Updating" : "Sorting") + " Index File...\r\n";
      const std::size_t mark = c.content.find('\x1A');
      const std::string text = c.content.substr(0, mark);
      const std::string after = update ? (input ? Appended : text + Appended) : c.sorted;
      if (c.textAfterMark) {
        EXPECT_EQ(result.exitCode, 106);
        EXPECT_EQ(result.err, std::string("tolvenix: cannot use ") + (input ? "standard input" : "'FILES.IDX'") +
                                  ": text follows its end-of-text mark, the Ctrl-Z at offset " + std::to_string(mark) +
                                  " (error 106)\n");
        EXPECT_TRUE(result.out.starts_with(progress + "Runtime error 106 at ") && result.out.ends_with(".\r\n") &&
                    result.out.size() == progress.size() + 33)
            << result.out;
        if (!input) {
          EXPECT_TRUE(dir.Read("FILES.IDX") == c.content) << "the file changed";
        }
      } else {
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        if (input) {
          EXPECT_TRUE(result.out == progress + after) << "standard output differs";
        } else {
          EXPECT_EQ(result.out, progress);
          EXPECT_TRUE(dir.Read("FILES.IDX") == after) << "the file differs";
        }
      }
      EXPECT_EQ(dir.Listing(), input ? "scan\n" : "FILES.IDX\nscan\n");
    }
  }
}

}  // namespace
