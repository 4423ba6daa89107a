// Shows that a path splits at its last "/" into the directory its name lies in and the name, and that the join of
// the two names the same file again, the root and a path without a directory included.
#include <gtest/gtest.h>

#include <string>

#include "system/Paths.h"

namespace {

TEST(Paths, ASplitPathJoinsIntoTheSameFile) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* joined;  // the path for the same file that the join gives
  };
  const Case cases[] = {
      {"a/b/c", "a/b", "c", "a/b/c"}, {"/c", "/", "c", "//c"}, {"c", ".", "c", "./c"},
      {"a/", "a", "", "a/"},          {"/", "/", "", "//"},    {"./FILES.IDX", ".", "FILES.IDX", "./FILES.IDX"},
  };
  for (const Case& c : cases) {
    const DirectoryAndName parts = SplitDirectory(c.path);
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(JoinPath(parts.directory, parts.name), c.joined) << c.path;
  }
  // The empty directory stands for the root, as a pattern for people writes it.
  EXPECT_EQ(JoinPath("", "*.TXT"), "/*.TXT");
}

}  // namespace
