// Counting characters as the name field does, where ASCII is passed eight bytes at a time: a multi-byte character
// at every place of a word, and bytes that are no character's.
#include <gtest/gtest.h>
#include <string>

#include "index/Characters.h"

namespace {

TEST(Characters, CountsAMultiByteCharacterAtAnyPlace) {
  const std::string e = "\xC3\xA9";  // é, two bytes
  for (std::size_t before = 0; before <= 17; ++before) {
    for (const std::size_t after : {0, 1, 7, 8, 9}) {
      const std::string text = std::string(before, 'a') + e + std::string(after, 'b');
      EXPECT_EQ(CharacterCount(text), before + 1 + after) << before << " before, " << after << " after";
      EXPECT_EQ(FirstCharacters(text, before), std::string(before, 'a')) << before;
      EXPECT_EQ(FirstCharacters(text, before + 1), std::string(before, 'a') + e) << before;
      EXPECT_EQ(FirstCharacters(text, before + 2).size(), before + 2 + (after > 0 ? 1 : 0)) << before;
    }
  }
}

TEST(Characters, ABytePastASCIIThatStartsNoCharacterCountsAsOne) {
  // A lone continuation byte, a lead byte without its continuation, and 0xFF, after a word of ASCII.
  for (const std::string odd : {"\x80", "\xC3", "\xFF", "\xE6\x97"}) {
    const std::string text = "abcdefgh" + odd + "ij";
    EXPECT_EQ(CharacterCount(text), 8 + odd.size() + 2) << text;
  }
}

}  // namespace
