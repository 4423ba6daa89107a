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

TEST(FrontEnd, AnyOtherFirstByteRunsNothing) {
  for (const std::string word : {"X", "I", "U", "S", "-i", "/s", "x", "xindex", " ", "", "\xC3\xAF"}) {
    SCOPED_TRACE("first argument '" + word + "'");
    const RunResult result = RunTolvenix({word, "FILES.IDX"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, Banner());
    EXPECT_EQ(result.err, "");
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
