// Shows update's rule for which names a line of an index lists: the keys a line gives, and the lookup of short and
// long names, whose keys never answer for each other.
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "index/ListedNames.h"
#include "runtime/LineEnds.h"

namespace {

TEST(ListedNames, LongNamesShareTheirLinesText) {
  ListedNames listed;
  ListLine(listed, "PHOTO_2024_01.JPG  holiday trip");
  EXPECT_TRUE(Lists(listed, "PHOTO_2024_01.JPG"));
  EXPECT_TRUE(Lists(listed, "PHOTO_2024_01.JPG  holiday"));
  EXPECT_TRUE(Lists(listed, "PHOTO_2024_01.JPG  holiday trip"));
  EXPECT_FALSE(Lists(listed, "PHOTO_2024_01.JPG  holiday trip x"));
  EXPECT_FALSE(Lists(listed, "PHOTO_2024_01.JP"));
  EXPECT_FALSE(Lists(listed, "PHOTO_2024_01.JPG  holiday tri"));
  Release(listed);
  EXPECT_FALSE(Lists(listed, "PHOTO_2024_01.JPG"));
}

TEST(ListedNames, ShortAndLongNamesByTheirOwnKeys) {
  ListedNames listed;
  for (const char* line :
       {"A.TXT       first letter", "ABCDEFGH.TXT", "B.TXT", "LONGFILENAME\tnotes", "a.txt       ", "C           "}) {
    ListLine(listed, line);
  }
  const struct {
    std::string_view name;
    bool listed;
  } cases[] = {
      {"A.TXT", true},              // its padded field begins a line
      {"B.TXT", false},             // the line lacks the padding
      {"a.txt", true},              // the same case only
      {"A.txt", false},             //
      {"C", true},                  //
      {"ABCDEFGH.TXT", true},       // exactly 12 characters: a long name
      {"LONGFILENAME", true},       // a tab follows it
      {"ABCDEFGH.TX", false},       // shorter: asked for by its field, which no line gives
      {"A.TXT       first", true},  // a name of 17 characters, with a space after it
      {"A.TXT       firs", false},
      {"C           ", true},   // a name of 12 characters that ends in spaces: the line's beginning, a long key
      {"B.TXT       ", false},  // not a beginning that a blank follows
  };
  for (const auto& c : cases) EXPECT_EQ(Lists(listed, c.name), c.listed) << c.name;
  Release(listed);
}

// Counted on several threads for a large text, each line once wherever the parts are cut: the count a line at a
// time gives. Lines of every kind, of random lengths, so that cuts fall inside lines and between a CR and its LF.
TEST(ListedNames, KeysInATextAreEveryLinesKeys) {
  std::mt19937 random(5);
  TextBuffer text;
  std::string all;
  const char* pieces[] = {"A.TXT       ", "LONGFILENAME", " ", "\t", "x", "note", "\r\n", "\n", "\r"};
  while (all.size() < (std::size_t(20) << 20)) all += pieces[random() % std::size(pieces)];
  AppendText(text, all);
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

// A lookup is prepared for a name where it lies in the scan's buffer. One prepared and never asked for (a name that
// counts for nothing, such as ".."), forgotten when the buffer is refilled, answers for no name that a new buffer
// puts at the same place.
TEST(ListedNames, APreparedLookupAnswersOnlyForItsOwnName) {
  ListedNames listed;
  ListLine(listed, "LISTED.TXT  ");
  char buffer[] = "OTHER.TXT\0";
  PrefetchLookup(listed, std::string_view(buffer, 9));
  // The buffer is read anew: another name where the first one was.
  std::memcpy(buffer, "LISTED.TXT", 10);
  ForgetPreparedLookups(listed);
  EXPECT_TRUE(Lists(listed, std::string_view(buffer, 10)));
  PrefetchLookup(listed, std::string_view(buffer, 10));
  std::memcpy(buffer, "OTHER.TXT\0", 10);
  ForgetPreparedLookups(listed);
  EXPECT_FALSE(Lists(listed, std::string_view(buffer, 9)));
}

TEST(IndexLineKeys, ShortNamesAreListedByTheirPaddedField) {
  const struct {
    std::string line;
    std::string key;
  } cases[] = {
      {"A.TXT       ", "A.TXT       "},
      {"A.TXT       description", "A.TXT       "},
      {"A.TXT", ""},                                   // shorter than the field: lists no padded name
      {"ABCDEFGH.TXT", ""},                            // a full field without a space lists only a long name
      {"\xC3\xA9.TXT       ", "\xC3\xA9.TXT       "},  // 12 characters, 13 bytes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortNameKey(c.line), c.key) << c.line;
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
      {"SHORT.TXT", {}},
      {std::string(300, 'x'), {}},  // longer than any name can be
  };
  std::vector<std::size_t> lengths;
  for (const auto& c : cases) {
    LongNameLengths(c.line, lengths);
    EXPECT_EQ(lengths, c.lengths) << c.line;
  }
}

}  // namespace
