// Shows the banner, the list of commands and the dispatch on the first byte of the first argument, byte for byte.
#include <gtest/gtest.h>

#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

const std::string Usage = Lines({
    "Available Commands:",
    "",
    "i IndexFile [Pattern]               create IndexFile",
    "u IndexFile [Pattern]               update IndexFile",
    "s IndexFile                         sort IndexFile",
});

TEST(FrontEnd, NoArgumentPrintsBannerAndCommands) {
  const RunResult result = RunTolvenix({});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, Banner() + Usage);
  EXPECT_EQ(result.err, "");
  // Nine lines: the four of the banner and the five of the list.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 9);
}

// Nothing runs, the exit status is 0 and standard output holds the banner alone, as ever; one line on standard
// error says that the word is no command, so that a typo or a --help is not taken for a run that did its work.
TEST(FrontEnd, AnyOtherFirstByteRunsNothingAndSaysSo) {
  const struct {
    std::string word;
    std::string shown;  // as the line quotes it
  } cases[] = {{"X", "X"},
               {"I", "I"},
               {"U", "U"},
               {"S", "S"},
               {"-i", "-i"},
               {"/s", "/s"},
               {"x", "x"},
               {"xindex", "xindex"},
               {"--help", "--help"},
               {"-h", "-h"},
               {" ", " "},
               {"", ""},
               {"\xC3\xAF", "\xC3\xAF"},
               {"\tu", "\\tu"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("first argument '" + c.word + "'");
    TempDir dir;
    dir.Write("FILES.IDX", "A.TXT       mine\r\n");
    const RunResult result = RunTolvenix({c.word, "FILES.IDX"}, In(dir));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, Banner());
    EXPECT_EQ(result.err,
              "tolvenix: '" + c.shown +
                  "' is not a command: the commands are i, u and s (see 'tolvenix' alone, or man tolvenix)\n");
    EXPECT_EQ(dir.Read("FILES.IDX"), "A.TXT       mine\r\n");
    EXPECT_EQ(dir.Listing(), "FILES.IDX\n");
  }
}

TEST(FrontEnd, BannerGoesOutEvenWhenStandardOutputIsAFile) {
  TempDir dir;
  RunOptions options;
  options.outputPath = dir.PathOf("out");
  const RunResult result = RunTolvenix({}, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(dir.Read("out"), Banner() + Usage);
}

TEST(FrontEnd, ConsoleTextThatCannotBeWrittenIsAnError) {
  RunOptions options;
  options.outputPath = "/dev/full";
  const RunResult result = RunTolvenix({}, options);
  EXPECT_EQ(result.exitCode, 101);
  EXPECT_NE(result.err.find("tolvenix: cannot write standard output: No space left on device (error 101)"),
            std::string::npos)
      << result.err;
}

}  // namespace
