// The lines for people on standard error: counts as people read them, and names that stay on one line.
#include <gtest/gtest.h>

#include <string>

#include "console/StandardError.h"

namespace {

std::string Text(const ErrorLine& line) { return std::string(line.text, line.length); }

TEST(ErrorLine, MarksTheThousandsOfACount) {
  const struct {
    unsigned long count;
    const char* shown;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1,000"},
               {123456, "123,456"},
               {1234567, "1,234,567"},
               {18446744073709551615ul, "18,446,744,073,709,551,615"}};
  for (const auto& c : cases) {
    ErrorLine line;
    line.AddCount(c.count).Add(" lines");
    EXPECT_EQ(Text(line), std::string("tolvenix: ") + c.shown + " lines") << c.count;
  }
}

TEST(ErrorLine, KeepsANameWithALineEndOnOneLine) {
  ErrorLine line;
  line.AddQuoted("A\nB\\C");
  EXPECT_EQ(Text(line), "tolvenix: 'A\\nB\\\\C'");
}

}  // namespace
