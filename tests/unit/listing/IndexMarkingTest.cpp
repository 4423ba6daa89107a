// Shows that the marking of a directory's names by an index read in pieces on threads, or a window at a time where
// a Ctrl-Z ends its text, marks what the lines taken one at a time mark, wherever the pieces and windows are cut;
// and that a table made on several threads finds every name.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "errors/PendingError.h"
#include "index/Characters.h"
#include "listing/IndexMarking.h"
#include "listing/ScannedNames.h"
#include "tests/support/Lines.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextFill.h"
#include "textfile/LineEnds.h"

namespace {

// Names of every kind of key, more than one thread takes into the table.
std::vector<std::string> Names() {
  std::mt19937 random(3);
  std::vector<std::string> names;
  for (int i = 0; i < 60000; ++i) {
    std::string name = std::string("N").append(std::to_string(i));
    if (i % 3 == 0) name += " LONG NAME";
    if (i % 7 == 0) name += "\xC3\xA9";
    names.push_back(name);
  }
  return names;
}

// Lines of some 24 MB, CR LF, LF and CR ends, descriptions after a space or a tab, long lines, lines that are no
// name: each piece of the reading cut somewhere inside them.
std::string IndexText(const std::vector<std::string>& names) {
  std::mt19937 random(5);
  std::string text;
  const char* ends[] = {"\r\n", "\n", "\r"};
  while (text.size() < (std::size_t(24) << 20)) {
    const std::string& name = names[random() % names.size()];
    std::string line = random() % 4 == 0 ? "X" + name : Padded(name);
    for (unsigned w = random() % 6; w > 0; --w) line += random() % 3 == 0 ? "\tnote" : " draft";
    if (random() % 5000 == 0) line += std::string(300000, 'y');
    text += line + ends[random() % 3];
  }
  return text;
}

// The marks of the lines taken one at a time, in the order of the names.
std::vector<bool> MarksOneAtATime(const std::vector<std::string>& names, const std::string& text) {
  ScannedNames one;
  for (const std::string& name : names) AddName(one, name, CharacterCount(name));
  SealNames(one);
  std::vector<std::size_t> lengths;
  TextBuffer buffer;
  EXPECT_TRUE(AddText(buffer, text));
  ForEachLine(buffer, 0, buffer.size, [&](std::size_t start, std::size_t length, std::size_t) {
    MarkLine(one, {buffer.data + start, length}, lengths);
  });
  std::vector<bool> marks;
  ForEachName(one, [&](std::string_view, bool listed) { marks.push_back(listed); });
  ReleaseNames(one);
  return marks;
}

std::vector<bool> MarksOfTheIndex(const std::vector<std::string>& names, const std::string& path) {
  ScannedNames scanned;
  for (const std::string& name : names) AddName(scanned, name, CharacterCount(name));
  SealNames(scanned);
  TextFile index;
  Bind(index, path);
  OpenForReading(index);
  MarkListedNames(scanned, index, std::size_t(1) << 20, ~std::size_t(0));
  EXPECT_EQ(PendingError, 0u);
  CloseFile(index);
  std::vector<bool> marks;
  ForEachName(scanned, [&](std::string_view, bool listed) { marks.push_back(listed); });
  ReleaseNames(scanned);
  return marks;
}

TEST(IndexMarking, MarksWhatTheLinesOneAtATimeMark) {
  const std::vector<std::string> names = Names();
  const std::string text = IndexText(names);
  const TempDir dir;
  // In pieces, a regular file; a window at a time, three quarters of the text ended by a Ctrl-Z.
  const std::size_t cut = text.size() / 4 * 3;
  for (const bool endOfText : {false, true}) {
    SCOPED_TRACE(endOfText ? "a Ctrl-Z ends the text" : "read in pieces");
    const std::string written = endOfText ? text.substr(0, cut) + "\x1A" : text;
    const std::vector<bool> expected = MarksOneAtATime(names, endOfText ? text.substr(0, cut) : text);
    std::size_t listed = 0;
    for (const bool mark : expected) listed += mark ? 1 : 0;
    EXPECT_GT(listed, names.size() / 2);
    EXPECT_LT(listed, names.size());
    const std::vector<bool> marks = MarksOfTheIndex(names, dir.Write("F.IDX", written));
    ASSERT_EQ(marks.size(), expected.size());
    for (std::size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i], expected[i]) << names[i];
  }
}

}  // namespace
