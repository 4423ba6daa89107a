// Shows that arguments after those a command reads are ignored with one line on standard error that says so, and
// that names which look like the shell's expansion of a pattern nobody quoted get the command line with the
// pattern quoted; the console text, the index and the exit status stay as they are.
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

TEST(IgnoredArguments, OneLineSaysSoAndShowsTheQuotedPattern) {
  const struct {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{"i", "X.IDX", "sub/a.txt", "sub/b.txt", "sub/c.txt"},
       "tolvenix: ignored 2 arguments after the pattern 'sub/a.txt': the shell expanded a pattern that was not "
       "quoted; quote it, as in: tolvenix i X.IDX 'sub/*.txt'\n"},
      {{"u", "X.IDX", "sub/a.txt", "sub/b.txt", "sub/READ ME"},
       "tolvenix: ignored 2 arguments after the pattern 'sub/a.txt': the shell expanded a pattern that was not "
       "quoted; quote it, as in: tolvenix u X.IDX 'sub/*'\n"},
      {{"i", "", "a.txt", "b.txt"},
       "tolvenix: ignored 1 argument after the pattern 'a.txt': the shell expanded a pattern that was not quoted; "
       "quote it, as in: tolvenix i '' '*.txt'\n"},
      {{"index", "X.IDX", "sub/*", "extra"},
       "tolvenix: ignored 1 argument after the pattern 'sub/*': a command takes an index file and one pattern\n"},
      {{"s", "X.IDX", "Y.IDX"},
       "tolvenix: ignored 1 argument after the index file 'X.IDX': sort takes one index file\n"},
      {{"s", "X.IDX", "a.txt", "b.txt"},
       "tolvenix: ignored 2 arguments after the index file 'X.IDX': the shell gave several names; sort takes one "
       "index file at a time\n"},
      {{"i", "X.IDX", "sub/*"}, ""},
      {{"s", "X.IDX"}, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& argument : c.arguments) shown += "'" + argument + "' ";
    SCOPED_TRACE(shown);
    TempDir dir;
    std::filesystem::create_directory(dir.PathOf("sub"));
    for (const char* name : {"a.txt", "b.txt", "sub/a.txt", "sub/b.txt", "sub/c.txt", "sub/READ ME"}) {
      dir.Write(name, "");
    }
    dir.Write("X.IDX", "a.txt       \r\n");
    const RunResult result = RunTolvenix(c.arguments, In(dir));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, c.said);
    EXPECT_EQ(result.out.find("ignored"), std::string::npos);
  }
}

}  // namespace
