// Shows which names a name pattern matches: "*" and "?" over characters, literal bytes, and the "NAME.*" rule.
#include <gtest/gtest.h>

#include "directory/NamePattern.h"

namespace {

TEST(NamePattern, MatchesTheTable) {
  const struct {
    std::string_view pattern;
    std::string_view name;
    bool matches;
  } cases[] = {
      {"", "anything", true},
      {"", ".", true},
      {"*", "A.TXT", true},
      {"*", ".hidden", true},
      {"A.TXT", "A.TXT", true},
      {"A.TXT", "a.txt", false},  // case-sensitive
      {"A.TXT", "A.TX", false},
      {"A.TX", "A.TXT", false},
      {"*.TXT", "A.TXT", true},
      {"*.TXT", ".TXT", true},
      {"*.TXT", "A.TXT.OLD", false},
      {"*.TXT", "A.OLD.TXT", true},
      {"?.TXT", "A.TXT", true},
      {"?.TXT", "AB.TXT", false},
      {"?.TXT", ".TXT", false},
      {"??", "\xC3\xA9x", true},  // é is one character
      {"?", "\xC3\xA9", true},
      {"??", "\xC3\xA9", false},
      {"?", "\xE2\x82\xAC", true},      // a three-byte character
      {"?", "\xF0\x9F\x98\x80", true},  // a four-byte character
      {"?", "\xFF", true},              // a byte that begins no character is one
      {"??", "\xC3x", true},            // a lead byte without its continuation is one character, x another
      {"*??", "\xE2\x82\xAC", false},   // "*" never ends inside a character
      {"*??*xy", "\xE2\x82\xACxy", false},
      {"*?*xy", "\xE2\x82\xACxy", true},
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
      {"*\xA9", "\xC3\xA9", false},  // half a character matches no whole one
      {"*.*", "README", true},       // the dotless rule
      {"*.*", "A.B", true},
      {"*.*", ".profile", true},
      {"README.*", "README", true},
      {"README.*", "README.TXT", true},
      {"README.*", "README.", true},
      {"README.*", "READMEX", false},
      {"README.*", "READ", false},
      {"?.*", "A", true},
      {"?.*", "AB", false},
      {"A.*", "A.B.C", true},
      {"*.", "A", false},  // only ".*" has the dotless rule
      {"*.", "A.", true},
      // Backtracking: the first places a "*" could end are not the right ones.
      {"*a*b", "aaab", true},
      {"*ab", "aaab", true},
      {"a*b*c", "abbbbc", true},
      {"a*b*c", "abcbcb", false},
      {"*abc*abc", "abcabdabc", true},
      {"*aa*aa", "aaa", false},
      {"*aa*aa", "aaaa", true},
      {"*?a", "aa", true},
      {"*?a", "a", false},
      {"**", "", true},
      {"*", "", true},
      {"?", "", false},
      {"a", "", false},
      {"a*", "a", true},
      {"*a", "b", false},
      {"\\", "\\", true},
      {"[a]", "a", false},  // brackets are ordinary bytes
      {"[a]", "[a]", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << "pattern '" << c.pattern << "', name '" << c.name << "'";
  }
}

// The scan's shortcut must claim no more than the matcher: a pattern said to match every name matches these.
TEST(NamePattern, EveryNameOnlyWhereTheMatcherAgrees) {
  const struct {
    std::string_view pattern;
    bool everyName;
  } cases[] = {
      {"", true},    {"*", true},    {"**", true},     {"*.*", true}, {"**.*", true}, {".*", false},  {"?", false},
      {"*.", false}, {"*.?", false}, {"*.*.*", false}, {"A*", false}, {"*A", false},  {".**", false},
  };
  const std::string_view names[] = {"", "A", "A.TXT", ".profile", "README", "\xC3\xA9", "a.b.c", "..."};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(MatchesEveryName(c.pattern), c.everyName);
    if (!c.everyName) continue;
    for (const auto name : names) EXPECT_TRUE(MatchesPattern(c.pattern, name)) << "name '" << name << "'";
  }
  EXPECT_FALSE(MatchesPattern(".*", "README"));
  EXPECT_TRUE(MatchesPattern(".*", ".profile"));
}

TEST(NamePattern, StarsOverALongName) {
  // Names on Linux are long: a matcher that tried every split of five stars would not finish here.
  const std::string name = std::string(5000, 'a') + "b";
  EXPECT_TRUE(MatchesPattern("*a*a*a*a*b", name));
  EXPECT_FALSE(MatchesPattern("*a*a*a*a*c", name));
}

}  // namespace
