// Shows that a run that does less than it was asked says so in one line on standard error: a pattern whose directory
// is missing or no directory, one that begins with a quoted "~", an index read from a terminal. Its standard
// output, its index and its exit status are byte for byte those of the same work asked for plainly (an empty
// directory scanned, the index given through a pipe), which says nothing.
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <termios.h>
#include <unistd.h>

#include "tests/support/OtherEnd.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

const std::string OldIndex = "A.TXT       \r\n";

// A run in a fresh tree of its own: an index, a file, an empty directory. Standard input delivers typed: on a
// terminal, at which it is typed and then Ctrl-D, or through a pipe.
struct Outcome {
  RunResult run;
  std::string index;  // X.IDX after the run
  std::string listing;
};

Outcome RunIn(const std::vector<std::string>& arguments, bool onTerminal, const std::string& typed) {
  TempDir dir;
  dir.Write("X.IDX", OldIndex);
  dir.Write("A.TXT", "");
  std::filesystem::create_directory(dir.PathOf("empty"));
  RunOptions options = In(dir);
  Outcome outcome;
  if (!onTerminal) {
    options.input = typed;
    outcome.run = RunTolvenix(arguments, options);
  } else {
    // A terminal as a person types at it: lines, and Ctrl-D at the start of a line for the end.
    Terminal terminal;
    termios mode{};
    EXPECT_EQ(tcgetattr(terminal.slave, &mode), 0);
    mode.c_lflag |= ICANON;
    EXPECT_EQ(tcsetattr(terminal.slave, TCSANOW, &mode), 0);
    options.inputPath = terminal.path;
    Child child = Start(arguments, options);
    const std::string keys = typed + "\x04";
    EXPECT_EQ(write(terminal.master, keys.data(), keys.size()), ssize_t(keys.size()));
    outcome.run = Finish(child, std::chrono::seconds(20));
    EXPECT_FALSE(outcome.run.overLimit) << "Ctrl-D did not end the index";
  }
  outcome.index = dir.Read("X.IDX");
  outcome.listing = dir.Listing();
  return outcome;
}

TEST(LessThanAsked, OneLineSaysSoAndTheRunIsTheSameAsAPlainOne) {
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> plain;  // the same work asked for plainly
    std::string said;
    bool onTerminal = false;  // standard input a terminal, against a pipe for the plain run
  } cases[] = {
      {{"i", "X.IDX", "missing/*"}, {"i", "X.IDX", "empty/*"}, "tolvenix: no directory 'missing': listed nothing\n"},
      {{"i", "X.IDX", "missing/deeper/*.TXT"},
       {"i", "X.IDX", "empty/*.TXT"},
       "tolvenix: no directory 'missing/deeper': listed nothing\n"},
      {{"u", "X.IDX", "missing/"}, {"u", "X.IDX", "empty/"}, "tolvenix: no directory 'missing': listed nothing\n"},
      {{"i", "", "missing/*"}, {"i", "", "empty/*"}, "tolvenix: no directory 'missing': listed nothing\n"},
      {{"i", "X.IDX", "A.TXT/*"}, {"i", "X.IDX", "empty/*"}, "tolvenix: 'A.TXT' is not a directory: listed nothing\n"},
      {{"u", "X.IDX", "A.TXT/sub/*"},
       {"u", "X.IDX", "empty/*"},
       "tolvenix: no directory 'A.TXT/sub': listed nothing\n"},
      // The shell leaves a "~" inside quotes as it is: the line shows the pattern with the "~" outside them.
      {{"i", "X.IDX", "~/Doc*"},
       {"i", "X.IDX", "empty/Doc*"},
       "tolvenix: no directory '~': listed nothing; the shell expands a '~' only outside quotes: write ~/'Doc*'\n"},
      {{"u", "X.IDX", "~/Documents/*.txt"},
       {"u", "X.IDX", "empty/*.txt"},
       "tolvenix: no directory '~/Documents': listed nothing; the shell expands a '~' only outside quotes: write "
       "~/'Documents/*.txt'\n"},
      {{"i", "X.IDX", "~nobody/it's/"},
       {"i", "X.IDX", "empty/"},
       "tolvenix: no directory '~nobody/it's': listed nothing; the shell expands a '~' only outside quotes: write "
       "~nobody/'it'\\''s/'\n"},
      // An index typed at the terminal: update and sort read it to its end, which Ctrl-D marks.
      {{"u"}, {"u"}, "tolvenix: reading the index from the terminal; end it with Ctrl-D\n", true},
      {{"u", "", "empty/"},
       {"u", "", "empty/"},
       "tolvenix: reading the index from the terminal; end it with Ctrl-D\n",
       true},
      {{"s"}, {"s"}, "tolvenix: reading the index from the terminal; end it with Ctrl-D\n", true},
      {{"s", ""}, {"s", ""}, "tolvenix: reading the index from the terminal; end it with Ctrl-D\n", true},
  };
  // What is typed: lines as a terminal delivers them (LF), one of them a name the tree holds.
  const std::string typed = "B.TXT       second\nA.TXT\n";
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& argument : c.arguments) shown += "'" + argument + "' ";
    SCOPED_TRACE(shown + (c.onTerminal ? "from a terminal" : ""));
    if (const std::string why = WhyNoTerminal(); c.onTerminal && !why.empty()) {
      std::cout << "skipped " << shown << "from a terminal: " << why << "\n";
      continue;
    }
    const Outcome noted = RunIn(c.arguments, c.onTerminal, typed);
    const Outcome plain = RunIn(c.plain, false, typed);
    EXPECT_EQ(noted.run.err, c.said);
    EXPECT_EQ(plain.run.err, "");
    EXPECT_EQ(noted.run.exitCode, 0);
    EXPECT_EQ(noted.run.exitCode, plain.run.exitCode);
    EXPECT_EQ(noted.run.out, plain.run.out);
    EXPECT_EQ(noted.index, plain.index);
    EXPECT_EQ(noted.listing, plain.listing);
  }
}

}  // namespace
