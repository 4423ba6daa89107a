// Shows that the KeySet finds exactly the keys inserted, short and long, and nothing near them.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "listing/KeySet.h"

namespace {

TEST(KeySet, FindsExactlyTheInsertedKeys) {
  KeySet tree;
  EXPECT_FALSE(Contains(tree, ""));
  EXPECT_FALSE(Contains(tree, "A.TXT"));
  std::set<std::string> inserted;
  std::mt19937 random(7);
  // Enough keys to grow the table many times; the longer ones stay where the set points to them.
  for (int i = 0; i < 200000; ++i) {
    std::string key(1 + random() % 20, ' ');
    for (char& c : key) c = char(32 + random() % 96);
    inserted.insert(key);
  }
  for (const auto& key : inserted) Insert(tree, key);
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

TEST(KeySet, KeysKeepTheKindsTheyWereInsertedAs) {
  KeySet tree;
  Insert(tree, "A.TXT       ", 1);
  EXPECT_TRUE(Contains(tree, "A.TXT       ", 1));
  EXPECT_FALSE(Contains(tree, "A.TXT       ", 2));
  Insert(tree, "A.TXT       ", 2);  // the same key, now of both kinds: still one member
  EXPECT_TRUE(Contains(tree, "A.TXT       ", 2));
  EXPECT_TRUE(Contains(tree, "A.TXT       ", 1));
  EXPECT_EQ(tree.count, 1u);
  const std::string longKey(40, 'L');
  Reserve(tree, 100000);
  Insert(tree, longKey, 2);
  EXPECT_TRUE(Contains(tree, longKey, 2));
  EXPECT_FALSE(Contains(tree, longKey, 1));
}

}  // namespace
