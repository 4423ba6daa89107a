// Shows update's rule for which names a line of an index lists: the keys a line gives, and the lookup of short and
// long names, whose keys never answer for each other.
#include <gtest/gtest.h>

#include "index/Listed.h"

namespace {

TEST(Listed, LongNamesShareTheirLinesText) {
  Listed listed;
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

TEST(Listed, ShortAndLongNamesByTheirOwnKeys) {
  Listed listed;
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
