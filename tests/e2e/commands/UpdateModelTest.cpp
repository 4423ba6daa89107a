// Shows that update appends exactly what a plain model of its rule appends, over random indexes with random
// descriptions against a directory of random names (names with spaces, of 11, 12 and 13 characters, in UTF-8, with
// spaces after them): with memory enough, where the directory's names are the set; under a small budget, where
// they do not fit it, past the index's keys; and where neither fits, in parts. The model is the rule as a set of
// every key of every line, asked in the order of a plain scan of the directory.
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/Lines.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

// Characters as the tool counts them in well-formed UTF-8, which is all that these tests make.
std::size_t Characters(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// Every key of every line: a line's first 12 characters where they end with a space (what a shorter name's padded
// field must be), and each beginning of 12 characters or more, and 255 bytes at most, that the line's end, a space
// or a tab follows (what a longer name must be).
struct Model {
  std::set<std::string> shortKeys, longKeys;
};

Model ModelOf(const std::vector<std::string>& lines) {
  Model model;
  for (const std::string& line : lines) {
    std::size_t bytes = 0;
    for (std::size_t characters = 0; bytes < line.size() && characters < 12; ++characters) {
      ++bytes;
      while (bytes < line.size() && (static_cast<unsigned char>(line[bytes]) & 0xC0) == 0x80) ++bytes;
    }
    if (Characters(line.substr(0, bytes)) < 12) continue;
    if (line[bytes - 1] == ' ') model.shortKeys.insert(line.substr(0, bytes));
    for (std::size_t end = bytes; end <= line.size() && end <= 255; ++end) {
      if (end == line.size() || line[end] == ' ' || line[end] == '\t') model.longKeys.insert(line.substr(0, end));
    }
  }
  return model;
}

// What update appends by the model: each entry of the directory, in the order of a plain scan, that no key lists.
std::string AppendedByModel(const std::string& directory, const std::vector<std::string>& lines) {
  const Model model = ModelOf(lines);
  std::string appended;
  DIR* scan = opendir(directory.c_str());
  for (const dirent* entry; (entry = readdir(scan)) != nullptr;) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const bool listed =
        Characters(name) < 12 ? model.shortKeys.count(Padded(name)) > 0 : model.longKeys.count(name) > 0;
    if (!listed) appended += Padded(name) + "\r\n";
  }
  closedir(scan);
  return appended;
}

const char* const Pieces[] = {"A", "b", "7", ".", " ", "-", "\xC3\xA9", "\xE6\xBC\xA2", "TXT", "NOTE"};
const char* const Words[] = {"draft",
                             "old",
                             "x",
                             "2024",
                             "\xC3\xBC"
                             "ber",
                             "notes"};

std::string RandomName(std::mt19937& random) {
  // 11, 12 and 13 characters most often, the lengths at which a name changes its kind of key.
  const std::size_t lengths[] = {1, 5, 10, 11, 11, 12, 12, 12, 13, 13, 14, 20};
  const std::size_t characters = lengths[random() % std::size(lengths)];
  std::string name;
  while (Characters(name) < characters) {
    const std::string piece = Pieces[random() % std::size(Pieces)];
    if (Characters(name) + Characters(piece) <= characters) name += piece;
  }
  if (name == "." || name == "..") name += "x";
  return name;
}

// A line for a name: its field, padded or cut short, a description of random words after a space or a tab, or the
// name's own beginning only.
std::string RandomLine(std::mt19937& random, const std::string& name) {
  std::string line = random() % 8 == 0 ? name.substr(0, name.size() / 2) : Padded(name);
  if (random() % 5 == 0) line = name;
  const int words = int(random() % 9);
  for (int w = 0; w < words; ++w) (line += random() % 4 == 0 ? "\t" : " ") += Words[random() % std::size(Words)];
  return line;
}

// A directory of more names than a budget of a megabyte holds.
std::vector<std::string> MakeDirectory(const TempDir& dir) {
  std::filesystem::create_directory(dir.PathOf("scan"));
  std::mt19937 random(29);
  std::set<std::string> taken;
  while (taken.size() < 40000) taken.insert(RandomName(random));
  for (const std::string& name : taken) dir.Write("scan/" + name, "");
  return {taken.begin(), taken.end()};
}

// The smallest budget: the address space leaves the program nothing beyond its own, and the budget is a megabyte.
constexpr long long SmallAddressSpace = 16 << 20;

TEST(UpdateModel, AppendsWhatTheModelAppends) {
  const TempDir scanned;
  const std::vector<std::string> names = MakeDirectory(scanned);
  const struct {
    const char* what;
    std::size_t lines;
    bool smallBudget;
  } cases[] = {
      {"the directory's names are the set", 30000, false},
      {"an index of a few lines: its keys are the set", 1500, true},
      {"neither fits: in parts", 30000, true},
  };
  std::mt19937 random(1);
  for (const auto& c : cases) {
    if (c.smallBudget && AddressSanitized) continue;  // address-space limits do not apply under the sanitizers
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
      std::vector<std::string> lines;
      for (std::size_t i = 0; i < c.lines; ++i) {
        // Names of the directory, and names that are not there.
        const std::string name = random() % 3 == 0 ? RandomName(random) : names[random() % names.size()];
        lines.push_back(RandomLine(random, name));
      }
      TempDir out;
      const std::string index = Lines(lines);
      out.Write("F.IDX", index);
      RunOptions options = c.smallBudget ? WithMemory(out, SmallAddressSpace) : In(out);
      const RunResult result = RunTolvenix({"u", "F.IDX", scanned.PathOf("scan") + "/"}, options);
      ASSERT_EQ(result.exitCode, 0) << result.err;
      const std::string expected = AppendedByModel(scanned.PathOf("scan"), lines);
      EXPECT_GT(expected.size(), 0u);
      const std::string after = out.Read("F.IDX");
      ASSERT_EQ(after.substr(0, index.size()), index);
      EXPECT_TRUE(after.substr(index.size()) == expected)
          << SplitLines(after.substr(index.size())).size() << " lines appended, " << SplitLines(expected).size()
          << " by the model";
      EXPECT_EQ(out.Listing(), "F.IDX\n");
    }
  }
}

}  // namespace
