// Shows that the records of a listing in parts come back as they were written, whatever their keys hold (digits,
// spaces, the record's own marks), and that a line that is no record is refused rather than misread.
#include <gtest/gtest.h>

#include "listing/ListingInParts.h"
#include "tests/support/TempDir.h"

namespace {

TEST(ListingInParts, RecordsComeBackAsWritten) {
  const PartRecord records[] = {
      {PartRecord::Type::Key, 1, 0, "A.TXT       "},
      {PartRecord::Type::Key, 3, 0, "L42 A.TXT   "},
      {PartRecord::Type::Lookup, 2, 0, "0 1 2 LONG NAME.TXT"},
      {PartRecord::Type::Lookup, 1, 18446744073709551615ull, "K1A         "},
      {PartRecord::Type::Key, 2, 0, ""},
  };
  for (const PartRecord& written : records) {
    SCOPED_TRACE(std::string(written.key));
    const TempDir dir;
    SpillFile part;
    ASSERT_FALSE(OpenSpill(part, WorkPlace{dir.path, "", ""}));
    WriteRecord(part, written);
    ASSERT_FALSE(FlushSpill(part));
    TextBuffer text;
    std::vector<std::string> lines;
    ASSERT_FALSE(ForEachSpilledLine(part, text, [&](std::string_view line) { lines.emplace_back(line); }));
    CloseSpill(part);
    ASSERT_EQ(lines.size(), 1u);
    PartRecord read;
    ASSERT_TRUE(ReadRecord(lines[0], read));
    EXPECT_EQ(read.type, written.type);
    EXPECT_EQ(read.kinds, written.kinds);
    if (written.type == PartRecord::Type::Lookup) {
      EXPECT_EQ(read.entry, written.entry);
    }
    EXPECT_EQ(read.key, written.key);
  }
  PartRecord read;
  for (const char* line : {"", "K", "X1A.TXT", "L1A.TXT", "L112", "L1x A.TXT"})
    EXPECT_FALSE(ReadRecord(line, read)) << line;
}

}  // namespace
