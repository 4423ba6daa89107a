// Shows that the NameTree finds exactly the keys inserted, and which keys a line of an index lists names under.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "index/EntryName.h"
#include "index/NameTree.h"

namespace {

TEST(NameTree, FindsExactlyTheInsertedKeys) {
  NameTree tree;
  EXPECT_FALSE(Contains(tree, ""));
  EXPECT_FALSE(Contains(tree, "A.TXT"));
  std::set<std::string> inserted;
  std::mt19937 random(7);
  // Enough keys to grow the table many times and to fill several storage blocks.
  for (int i = 0; i < 200000; ++i) {
    std::string key(1 + random() % 20, ' ');
    for (char& c : key) c = char(32 + random() % 96);
    Insert(tree, key);
    inserted.insert(key);
  }
  Insert(tree, "");
  Insert(tree, "A.TXT");
  Insert(tree, "A.TXT");  // equal keys are one member
  for (const auto& key : inserted) ASSERT_TRUE(Contains(tree, key)) << key;
  EXPECT_TRUE(Contains(tree, ""));
  EXPECT_TRUE(Contains(tree, "A.TXT"));
  EXPECT_FALSE(Contains(tree, "a.txt"));
  EXPECT_FALSE(Contains(tree, "A.TXT "));
  EXPECT_FALSE(Contains(tree, std::string("A.TXT\0", 6)));
  EXPECT_FALSE(Contains(tree, "\x80\xFF"));
  Release(tree);
  EXPECT_FALSE(Contains(tree, "A.TXT"));
}

TEST(NameTree, PrefixesShareTheirText) {
  NameTree tree;
  const std::size_t lengths[] = {3, 7};
  InsertPrefixes(tree, "abc def ghi", lengths);
  EXPECT_TRUE(Contains(tree, "abc"));
  EXPECT_TRUE(Contains(tree, "abc def"));
  EXPECT_FALSE(Contains(tree, "abc def ghi"));
  EXPECT_FALSE(Contains(tree, "ab"));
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
