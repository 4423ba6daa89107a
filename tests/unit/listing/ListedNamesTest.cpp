// Shows update's rule for which names a line of an index lists: the keys a line gives, and the lookup of short and
// long names, whose keys never answer for each other, by both of update's sets: the index's keys, and the
// directory's names that the lines mark.
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "index/Characters.h"
#include "listing/ListedNames.h"
#include "listing/ScannedNames.h"
#include "tests/support/Lines.h"
#include "tests/support/TextFill.h"
#include "textfile/LineEnds.h"

namespace {

struct Case {
  std::string_view name;
  bool listed;
};

// Each name as the index's lines list it, by both sets of the rule: the index's keys asked for each name (update of
// a directory whose names do not fit the budget, and in parts), and the directory's names marked by each line.
void ExpectListedByBothSets(const std::vector<std::string_view>& lines, const std::vector<Case>& cases) {
  ListedNames listed;
  for (const std::string_view line : lines) ListLine(listed, line);
  for (const Case& c : cases) EXPECT_EQ(Lists(listed, c.name), c.listed) << "asked of the keys: " << c.name;
  Release(listed);
  ScannedNames names;
  for (const Case& c : cases) AddName(names, c.name, CharacterCount(c.name));
  SealNames(names);
  std::vector<std::size_t> lengths;
  for (const std::string_view line : lines) MarkLine(names, line, lengths);
  std::size_t i = 0;
  ForEachName(names, [&](std::string_view entryName, bool marked) {
    ASSERT_LT(i, cases.size());
    EXPECT_EQ(entryName, Padded(std::string(cases[i].name)));
    EXPECT_EQ(marked, cases[i].listed) << "marked by the lines: " << cases[i].name;
    ++i;
  });
  EXPECT_EQ(i, cases.size());
  ReleaseNames(names);
}

TEST(ListedNames, LongNamesShareTheirLinesText) {
  ExpectListedByBothSets({"PHOTO_2024_01.JPG  holiday trip"}, {
                                                                  {"PHOTO_2024_01.JPG", true},
                                                                  {"PHOTO_2024_01.JPG  holiday", true},
                                                                  {"PHOTO_2024_01.JPG  holiday trip", true},
                                                                  {"PHOTO_2024_01.JPG  holiday trip x", false},
                                                                  {"PHOTO_2024_01.JP", false},
                                                                  {"PHOTO_2024_01.JPG  holiday tri", false},
                                                              });
  ListedNames listed;
  ListLine(listed, "PHOTO_2024_01.JPG  holiday trip");
  Release(listed);
  EXPECT_FALSE(Lists(listed, "PHOTO_2024_01.JPG"));
}

TEST(ListedNames, ShortAndLongNamesByTheirOwnKeys) {
  ExpectListedByBothSets(
      {"A.TXT       first letter", "ABCDEFGH.TXT", "B.TXT", "LONGFILENAME\tnotes", "a.txt       ", "C           "},
      {
          {"A.TXT", true},              // its padded field begins a line
          {"B.TXT", true},              // the line lacks the padding: read as if it had it
          {"a.txt", true},              // the same case only
          {"A.txt", false},             //
          {"C", true},                  //
          {"ABCDEFGH.TXT", true},       // exactly 12 characters: a long name
          {"LONGFILENAME", true},       // a tab follows it
          {"ABCDEFGH.TX", false},       // shorter: asked for by its field, which no line gives
          {"A.TXT       first", true},  // a name of 17 characters, with a space after it
          {"A.TXT       firs", false},
          {"C           ", true},  // a name of 12 characters that ends in spaces: the line's beginning, a long key
          {"B.TXT       ", true},  // the short line padded is this name's line too
          {"B.TXT ", true},        // a name below 12 characters with spaces after it: the same key
      });
}

// A line without its padding lists what it would list padded with spaces, as an editor that trims blanks at the
// ends of lines leaves it; a tab or any other byte at a short line's end stays a part of its name.
TEST(ListedNames, AShortLineListsWhatItsPaddingWouldList) {
  ExpectListedByBothSets(
      {"A.TXT", "B.TXT  ", "C.TXT\t", "ABCDEFGH.TX", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.TXT", "\xFF\xFE", ""},
      {
          {"A.TXT", true},
          {"a.txt", false},
          {"A.TX", false},
          {"B.TXT", true},
          {"C.TXT", false},
          {"C.TXT\t", true},
          {"ABCDEFGH.TX", true},  // 11 characters: one space short
          {"ABCDEFGH.T", false},
          // 9 characters in 14 bytes: its padded key, in 17 bytes, is longer than a key kept
          // in its slot, so that the keys must keep their own copy of it.
          {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.TXT", true},
          {"\xFF\xFE", true},  // bytes that are no characters count one each
          {" ", true},         // the empty line padded: a name of spaces only
          {"D", false},
      });
}

// A name and the same name with spaces after it, below 12 characters, have one key: a line marks both. And a line
// longer than any name marks only by its beginnings up to the longest name: one byte more is no name's length.
TEST(ListedNames, NamesOfOneKeyAreMarkedTogether) {
  ExpectListedByBothSets({"A           x", "LONGERNAME.TXT x", "\xC3\xA9\xC3\xA9.TXT       d"},
                         {
                             {"A", true},
                             {"A ", true},
                             {"B", false},
                             {"B  ", false},
                             {"LONGERNAME.TX", false},
                             {"LONGERNAME.TXT", true},
                             {"\xC3\xA9\xC3\xA9.TXT", true},  // 6 characters in 8 bytes, padded to 12 characters
                         });
}

// Counted on several threads for a large text, each line once wherever the parts are cut: the count a line at a
// time gives. Lines of every kind, of random lengths, so that cuts fall inside lines and between a CR and its LF.
TEST(ListedNames, KeysInATextAreEveryLinesKeys) {
  std::mt19937 random(5);
  TextBuffer text;
  std::string all;
  const char* pieces[] = {"A.TXT       ", "LONGFILENAME", " ", "\t", "x", "note", "\r\n", "\n", "\r"};
  while (all.size() < (std::size_t(20) << 20)) all += pieces[random() % std::size(pieces)];
  ASSERT_TRUE(AddText(text, all));
  std::uint64_t expected = 0;
  std::vector<std::size_t> lengths;
  ForEachLine(text, 0, text.size, [&](std::size_t start, std::size_t length, std::size_t) {
    expected += KeysOf({text.data + start, length}, lengths);
  });
  EXPECT_GT(expected, 100000u);
  EXPECT_EQ(KeysIn(text), expected);
}

// A long key that many lines give is taken in once for each kind, and answers for the kinds it was given.
TEST(ListedNames, AKeyTakenInOftenKeepsOneCopy) {
  ListedNames listed;
  const std::string key = "            a description";
  for (int i = 0; i < 100000; ++i) ListKey(listed, std::string(key), LongNameKind);
  const std::size_t blocks = listed.blocks.size();
  EXPECT_EQ(blocks, 1u);
  EXPECT_TRUE(ListsKey(listed, key, LongNameKind));
  EXPECT_FALSE(ListsKey(listed, key, ShortNameKind));
  ListKey(listed, std::string(key), ShortNameKind | LongNameKind);
  EXPECT_TRUE(ListsKey(listed, key, ShortNameKind));
  EXPECT_EQ(listed.blockUsed, 2 * key.size());
  Release(listed);
}

TEST(IndexLineKeys, ShortNamesAreListedByTheirPaddedField) {
  const struct {
    std::string line;
    std::string key;
  } cases[] = {
      {"A.TXT       ", "A.TXT       "},
      {"A.TXT       description", "A.TXT       "},
      {"A.TXT", "A.TXT       "},                       // shorter than the field: read as padded
      {"A.TXT  ", "A.TXT       "},                     //
      {"A.TXT\t", "A.TXT\t      "},                    // a tab is no padding: a name with a tab in it
      {"\xC3\xA9.TXT", "\xC3\xA9.TXT       "},         // 5 characters, 6 bytes
      {"ABCDEFGH.TXT", ""},                            // a full field without a space lists only a long name
      {"\xC3\xA9.TXT       ", "\xC3\xA9.TXT       "},  // 12 characters, 13 bytes
      {"A.TXT      x", ""},                            // 12 characters that end in no space
      {"", "            "},
  };
  for (const auto& c : cases) {
    PaddedLine room;
    EXPECT_EQ(ShortNameKey(LeadingFieldOf(c.line, room)), c.key) << c.line;
  }
}

TEST(IndexLineKeys, LongNamesAreListedByBeginningsThatEndAtABlank) {
  const struct {
    std::string line;
    std::vector<std::size_t> lengths;
  } cases[] = {
      {"PHOTO_2024_01.JPG", {17}},
      {"PHOTO_2024_01.JPG  holiday", {17, 18, 26}},
      {"PHOTO_2024_01.JPG\tholiday", {17, 25}},
      {"ABCDEFGH.TXT", {12}},
      {"ABCDEFGH.TXTmore", {16}},
      {"My Document 2024.txt", {20}},
      {"My Documents 2024.txt", {12, 21}},
      {"A.TXT       ", {12}},
      {"SHORT.TXT", {12}},          // as padded: a name of 12 characters that ends in spaces
      {std::string(300, 'x'), {}},  // longer than any name can be
  };
  std::vector<std::size_t> lengths;
  for (const auto& c : cases) {
    PaddedLine room;
    const LeadingField field = LeadingFieldOf(c.line, room);
    LongNameLengths(field.line, field, lengths);
    EXPECT_EQ(lengths, c.lengths) << c.line;
  }
}

}  // namespace
