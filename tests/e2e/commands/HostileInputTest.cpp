// Shows that hostile input neither crashes the tool nor costs the user data: random bytes as an index for sort and
// update, and names made of every byte a name can hold.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <set>

#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

const std::vector<std::string> Entries = {"A.TXT", "B.TXT", "PHOTO_2024_01.JPG", "name with spaces"};

std::string RandomBytes(std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Line ends and Ctrl-Z come often enough that short and empty lines, and a Ctrl-Z, turn up in every text.
  const char common[] = {'\r', '\n', '\x1A', ' ', 'A'};
  for (char& byte : bytes) {
    const unsigned roll = random() % 64;
    byte = roll < 5 ? common[roll] : char(random() % 256);
  }
  return bytes;
}

// The byte-order model of sort: the text up to its first Ctrl-Z, cut at CR LF, CR and LF, in memcmp order.
std::string SortedModel(const std::string& bytes) {
  const std::string text = bytes.substr(0, std::min(bytes.find('\x1A'), bytes.size()));
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      line += text[i];
      continue;
    }
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
  });
  std::string sorted;
  for (const auto& each : lines) sorted += each + "\r\n";
  return sorted;
}

// The random bytes of a case as they come, where text follows the first Ctrl-Z almost always, or with every Ctrl-Z
// turned into another byte and a few of them as padding at the end. No Ctrl-Z in the first bytes either way, so that
// the text is not always empty.
std::string HostileText(std::uint32_t seed, std::size_t size, bool padded) {
  std::string bytes = RandomBytes(seed, size);
  const auto end = padded ? bytes.end() : bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(bytes.size(), 2000));
  std::replace(bytes.begin(), end, '\x1A', 'z');
  if (padded) bytes.append(seed % 3, '\x1A');
  return bytes;
}

// The offset of the first Ctrl-Z when anything but more Ctrl-Z bytes follows it, which stops update and sort with
// error 106 and no change; npos otherwise.
std::size_t MarkWithTextAfter(const std::string& bytes) {
  const std::size_t mark = bytes.find('\x1A');
  return mark != std::string::npos && bytes.find_first_not_of('\x1A', mark) != std::string::npos ? mark
                                                                                                 : std::string::npos;
}

std::string TextAfterMarkLine(const std::string& named, std::size_t mark) {
  return "tolvenix: cannot use " + named + ": text follows its end-of-text mark, the Ctrl-Z at offset " +
         std::to_string(mark) + " (error 106)\n";
}

TEST(HostileInput, SortOfRandomBytesIsTheByteOrderOfItsLines) {
  const struct {
    std::uint32_t seed;
    std::size_t size;
  } cases[] = {{11, 0}, {12, 1}, {13, 2}, {14, 300}, {15, 5000}, {16, 70000}, {17, 300000}};
  for (const auto& c : cases) {
    for (const bool padded : {true, false}) {
      SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.size) + " bytes" +
                   (padded ? ", padded" : ""));
      const std::string before = HostileText(c.seed, c.size, padded);
      const std::size_t mark = MarkWithTextAfter(before);
      const std::string expected = SortedModel(before);
      TempDir dir;
      dir.Write("FILES.IDX", before);
      RunOptions options = In(dir);
      const RunResult file = RunTolvenix({"s", "FILES.IDX"}, options);
      options.input = before;
      const RunResult streams = RunTolvenix({"s"}, options);
      if (mark != std::string::npos) {
        EXPECT_EQ(file.exitCode, 106);
        EXPECT_EQ(file.err, TextAfterMarkLine("'FILES.IDX'", mark));
        EXPECT_TRUE(dir.Read("FILES.IDX") == before) << "the file changed";
        EXPECT_EQ(streams.exitCode, 106);
        EXPECT_EQ(streams.err, TextAfterMarkLine("standard input", mark));
      } else {
        ASSERT_EQ(file.exitCode, 0) << file.out << file.err;
        EXPECT_TRUE(dir.Read("FILES.IDX") == expected) << "the sorted file differs from the model";
        ASSERT_EQ(streams.exitCode, 0) << streams.err;
        EXPECT_TRUE(streams.out == Banner() + "Sorting Index File...\r\n" + expected)
            << "sorted standard input differs from the model";
      }
      EXPECT_EQ(dir.Listing(), "FILES.IDX\n");
    }
  }
}

TEST(HostileInput, UpdateOfRandomBytesOnlyAppends) {
  const struct {
    std::uint32_t seed;
    std::size_t size;
  } cases[] = {{1, 0}, {2, 1}, {3, 100}, {4, 5000}, {5, 70000}, {6, 200000}};
  for (const auto& c : cases) {
    for (const bool padded : {true, false}) {
      SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.size) + " bytes" +
                   (padded ? ", padded" : ""));
      TempDir dir;
      for (const auto& entry : Entries) dir.Write(entry, "");
      const std::string before = HostileText(c.seed, c.size, padded);
      dir.Write("FILES.IDX", before);
      RunOptions options = In(dir);
      const RunResult result = RunTolvenix({"u", "FILES.IDX"}, options);
      const std::string after = dir.Read("FILES.IDX");
      if (const std::size_t mark = MarkWithTextAfter(before); mark != std::string::npos) {
        EXPECT_EQ(result.exitCode, 106);
        EXPECT_EQ(result.err, TextAfterMarkLine("'FILES.IDX'", mark));
        EXPECT_TRUE(after == before) << "the file changed";
        continue;
      }
      ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
      const std::string text = before.substr(0, std::min(before.find('\x1A'), before.size()));
      ASSERT_EQ(after.compare(0, text.size(), text), 0) << "the old text changed";
      std::string appended = after.substr(text.size());
      const bool owed = !text.empty() && text.back() != '\r' && text.back() != '\n';
      if (owed && !appended.empty()) {
        ASSERT_EQ(appended.substr(0, 2), "\r\n") << "the first new line continues the old last line";
        appended.erase(0, 2);
      }
      std::set<std::string> entries = {Padded("FILES.IDX")}, seen;
      for (const auto& entry : Entries) entries.insert(Padded(entry));
      for (const auto& line : SplitLines(appended)) {
        EXPECT_TRUE(entries.contains(line)) << "appended a line that is no entry: " << line;
        EXPECT_TRUE(seen.insert(line).second) << "appended twice: " << line;
      }
      // What the first update appended is listed now: a second one appends nothing.
      ASSERT_EQ(RunTolvenix({"u", "FILES.IDX"}, options).exitCode, 0);
      EXPECT_EQ(dir.Read("FILES.IDX"), after);
    }
  }
}

TEST(HostileInput, NamesOfEveryByte) {
  TempDir dir;
  std::set<std::string> listed, leftOut;
  auto add = [&](const std::string& name) {
    dir.Write("scan/" + name, "");
    (name.find_first_of("\r\n\x1A") == std::string::npos ? listed : leftOut).insert(name);
  };
  std::filesystem::create_directory(dir.PathOf("scan"));
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '/') continue;
    if (byte != '.') add(std::string(1, char(byte)));
    std::string inside = "a";
    inside += char(byte);
    inside += 'z';
    add(inside);
  }
  std::string every, everyOnALine;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '/') continue;
    every += char(byte);
    if (byte != '\r' && byte != '\n' && byte != 0x1A) everyOnALine += char(byte);
  }
  add(every);
  add(everyOnALine);

  RunOptions options = In(dir);
  const RunResult created = RunTolvenix({"i", "FILES.IDX", "scan/"}, options);
  ASSERT_EQ(created.exitCode, 0) << created.err;
  std::set<std::string> lines;
  for (const auto& line : SplitLines(dir.Read("FILES.IDX"))) lines.insert(line);
  std::set<std::string> expected;
  // A single byte from 0x80 up is one character, as is each byte of a sequence that is not UTF-8.
  for (const auto& name : listed) expected.insert(name.size() == 1 || name.size() == 3 ? Padded(name) : name);
  EXPECT_EQ(lines, expected);
  // Each name that cannot stand on a line is named once on standard error.
  EXPECT_EQ(std::count(created.err.begin(), created.err.end(), '\n'), std::ptrdiff_t(leftOut.size())) << created.err;
  for (std::size_t at = 0; at < created.err.size(); at = created.err.find('\n', at) + 1) {
    EXPECT_EQ(created.err.compare(at, 20, "tolvenix: left out '"), 0) << created.err.substr(at);
  }

  const std::string index = dir.Read("FILES.IDX");
  const RunResult updated = RunTolvenix({"u", "FILES.IDX", "scan/"}, options);
  EXPECT_EQ(updated.exitCode, 0);
  EXPECT_EQ(dir.Read("FILES.IDX"), index) << "update after create appended to an unchanged directory's index";
}

}  // namespace
