// Shows that the lines holding descriptions are counted the same however the text is cut into the stretches it is
// read in: a line, a blank or a CR LF split between two reads is counted once, as it would be whole.
#include <gtest/gtest.h>

#include "index/Descriptions.h"

namespace {

std::uint64_t Counted(const std::vector<std::string_view>& stretches) {
  DescriptionCount count;
  for (const std::string_view stretch : stretches) CountDescriptions(count, stretch);
  FinishCounting(count);
  return count.lines;
}

TEST(Descriptions, EveryCutGivesTheCountOfTheWholeText) {
  const std::string text =
      "A.TXT       first letter\r\nB.TXT       \r\nexactly12chr my note\nPHOTO_2024_01.JPG\rx y         \r\n"
      "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 accented\r\n"
      "LAST.TXT    words, no line end";
  ASSERT_EQ(Counted({text}), 4u);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    ASSERT_EQ(Counted({text.substr(0, cut), text.substr(cut)}), 4u) << "cut at " << cut;
    for (std::size_t second = cut; second <= text.size(); second += 7) {
      ASSERT_EQ(Counted({text.substr(0, cut), text.substr(cut, second - cut), text.substr(second)}), 4u)
          << "cut at " << cut << " and " << second;
    }
  }
}

TEST(Descriptions, NothingAfterTheEndOfTextCounts) {
  EXPECT_EQ(Counted({"A.TXT       \r\n\x1A", "B.TXT       words\r\n"}), 0u);
  EXPECT_EQ(Counted({"A.TXT       words\x1A", "more\r\n"}), 1u);
}

}  // namespace
