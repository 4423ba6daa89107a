// Shows which lines of an old index hold a description against the new listing (a word after a blank, in a line
// the new listing does not hold), and that they are counted the same however the text is cut into the stretches
// it is read in: a line, a blank or a CR LF split between two reads is taken once, as it would be whole.
#include <gtest/gtest.h>

#include "index/Descriptions.h"

namespace {

// The descriptions of the old text, read in those stretches, against the new listing.
std::uint64_t Counted(const std::vector<std::string_view>& stretches, std::string_view listing = "") {
  IndexLines old, fresh;
  for (const std::string_view stretch : stretches) TakeLines(old, stretch);
  FinishLines(old);
  TakeLines(fresh, listing);
  FinishLines(fresh);
  return DescriptionsOf(old, fresh);
}

TEST(Descriptions, AWordAfterABlankThatTheNewListingLacksIsADescription) {
  const std::string listing = "A.TXT       \r\nx y         \r\nname with spaces.txt\r\nPHOTO_2024_01.JPG\r\n";
  const struct {
    std::string line;
    bool holds;
  } cases[] = {
      {"A.TXT       first letter", true},
      {"A.TXT       ", false},
      {"A.TXT", false},
      {"A.TXT  old", true},
      {"A.TXT\tmy notes", true},
      {"My files:", true},
      {"TODO check these", true},
      {"PHOTO_2024_01.JPG", false},
      {"averylongname.txtNOTE", false},
      {"A.TXT       \t  ", false},
      {"x y         ", false},
      {"x y", false},
      {"name with spaces.txt", false},
      {"name with spaces.txt  its description", true},
      {"gone away.txt", true},
      {"", false},
      {std::string(300, 'x') + " words", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Counted({c.line}, listing), c.holds ? 1u : 0u) << c.line;
}

TEST(Descriptions, EveryCutGivesTheCountOfTheWholeText) {
  const std::string listing = "x y         \r\nPHOTO_2024_01.JPG\r\n";
  const std::string text =
      "A.TXT       first letter\r\nB.TXT       \r\nexactly12chr my note\nPHOTO_2024_01.JPG\rx y         \r\n"
      "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 accented\r\n" +
      std::string(280, 'y') + "\r\n" + std::string(280, 'z') + " z\r\nx y" + std::string(400, ' ') +
      "\r\n\r\nLAST.TXT    words, no line end";
  ASSERT_EQ(Counted({text}, listing), 5u);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    ASSERT_EQ(Counted({text.substr(0, cut), text.substr(cut)}, listing), 5u) << "cut at " << cut;
    for (std::size_t second = cut; second <= text.size(); second += 31) {
      ASSERT_EQ(Counted({text.substr(0, cut), text.substr(cut, second - cut), text.substr(second)}, listing), 5u)
          << "cut at " << cut << " and " << second;
    }
  }
}

// Text after the end-of-text mark, which update and sort refuse to bury or lose, counts once; its padding not.
TEST(Descriptions, TextAfterTheEndOfTextCountsOnce) {
  EXPECT_EQ(Counted({"A.TXT       \r\n\x1A", "\x1A\x1A"}), 0u);
  EXPECT_EQ(Counted({"A.TXT       \r\n\x1A", "B.TXT\r\n", "C.TXT       words\r\n"}), 1u);
  EXPECT_EQ(Counted({"A.TXT       words\x1A", "more words\r\n"}), 2u);
}

}  // namespace
