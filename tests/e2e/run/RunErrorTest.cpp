// Shows the run-time error report, the line on standard error, the exit codes, and the break.
#include <csignal>
#include <gtest/gtest.h>
#include <regex>

#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

TEST(RunError, ReportFollowsEverythingElseOnStandardOutput) {
  TempDir dir;
  RunOptions options = In(dir);
  // The directory is still empty, so the update fails when it opens its index, and the exit code
  // equals the error number in the report.
  const RunResult first = RunTolvenix({"u", "FILES.IDX"}, options);
  EXPECT_EQ(first.exitCode, 2);
  const std::string expectedStart = Banner() + "Updating Index File...\r\n";
  // Fatal on purpose: the substr below throws when the output is shorter than the expected start.
  ASSERT_EQ(first.out.substr(0, expectedStart.size()), expectedStart);
  const std::string report = first.out.substr(expectedStart.size());
  // regex_match must cover the whole rest, so any text after the report's line end fails the test.
  EXPECT_TRUE(std::regex_match(report, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"))) << report;
  EXPECT_EQ(first.err, "tolvenix: cannot open 'FILES.IDX' for reading: No such file or directory (error 2)\n");
  // The same failure is reported at the same place in every run.
  EXPECT_EQ(RunTolvenix({"u", "FILES.IDX"}, options).out, first.out);
}

TEST(RunError, NumbersShowAsThreeDigitsAndExitCodesMatch) {
  TempDir dir;
  // Only the first case finds a usable index; the others meet a missing directory, a directory in
  // place of a file, and a full device.
  dir.Write("FILES.IDX", "");
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"u", dir.PathOf("FILES.IDX")}, 0},
      {{"u", dir.PathOf("missing/FILES.IDX")}, 3},
      {{"u", dir.path}, 5},
      {{"i", "/dev/full"}, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const RunResult result = RunTolvenix(c.args);
    EXPECT_EQ(result.exitCode, c.code);
    if (c.code == 0) {
      EXPECT_EQ(result.out.find("Runtime error"), std::string::npos);
      continue;
    }
    // Room for three digits and the terminating zero: 3 becomes "003", 101 stays as it is.
    char number[4];
    snprintf(number, sizeof number, "%03d", c.code);
    EXPECT_NE(result.out.find(std::string("Runtime error ") + number + " at "), std::string::npos) << result.out;
    // Standard error carries the number without padding: code 3 reads "(error 3)" here but "003"
    // in the report.
    EXPECT_NE(result.err.find("(error " + std::to_string(c.code) + ")\n"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  }
}

TEST(RunError, BreakWhileWaitingForInputEndsWith255AndNoReport) {
  Child child = Start({"u"});
  // A signal sent earlier could end the run before its banner is out, and the exact comparison of
  // the output would fail.
  WaitUntilReading(child);
  kill(child.pid, SIGINT);
  const RunResult result = Finish(child);
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.out, Banner() + "Updating Index File...\r\n");
  EXPECT_EQ(result.err, "");
}

TEST(RunError, TerminationSignalEndsTheProgramByThatSignal) {
  for (const int number : {SIGTERM, SIGHUP}) {
    Child child = Start({"s"});
    WaitUntilReading(child);
    kill(child.pid, number);
    const RunResult result = Finish(child);
    // Checks death by the signal itself, unlike the break, which ends with an exit code.
    EXPECT_EQ(result.signal, number);
    EXPECT_EQ(result.out, Banner() + "Sorting Index File...\r\n");
  }
}

}  // namespace
