// Shows what update appends to an index, what it leaves alone, and that a failed append leaves the old bytes.
#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

// The whole console text that update prints after the banner. Standard output is compared for
// equality, so one extra line there fails these tests, and where the index itself goes to standard
// output its new lines must come straight after this text.
const std::string Progress = "Updating Index File...\r\n";

void Touch(const TempDir& dir, const std::string& name) { dir.Write(name, ""); }

// One run of update over a directory that holds the entries and the index. The index is a file of
// that directory too, so each case lists FILES.IDX in its first line; without that line update
// would append the name, and after would have to hold it.
struct UpdateCase {
  const char* what;
  std::vector<std::string> entries;  // files in the scanned directory besides the index
  std::string index;                 // the index before
  std::string after;                 // the index after
};

TEST(Update, AppendsWhatTheIndexDoesNotListYet) {
  const std::string far = "A.TXT       \r\n" + std::string(1000, '\x1A');
  // Each case leaves at most one name to append, so after never depends on the order in which the
  // directory is scanned. In the case of trimmed lines, C.TXT followed by a tab does not count as
  // listed and comes again, padded with 7 spaces to 12 characters, while B.TXT with two spaces
  // does count. A new line ends with CR LF even where the old ones end with LF alone.
  const UpdateCase cases[] = {
      {"the index and A.TXT listed, B.TXT new",
       {"A.TXT", "B.TXT"},
       "FILES.IDX   \r\nA.TXT       \r\n",
       "FILES.IDX   \r\nA.TXT       \r\nB.TXT       \r\n"},
      {"a line that lost its padding, as an editor trims it",
       {"A.TXT", "B.TXT", "C.TXT"},
       "FILES.IDX\r\nA.TXT\r\nB.TXT  \r\nC.TXT\t\r\n",
       "FILES.IDX\r\nA.TXT\r\nB.TXT  \r\nC.TXT\t\r\nC.TXT       \r\n"},
      {"a line in lower case",
       {"A.TXT"},
       "FILES.IDX   \r\na.txt       \r\n",
       "FILES.IDX   \r\na.txt       \r\nA.TXT       \r\n"},
      {"a description after the name field",
       {"A.TXT"},
       "FILES.IDX   \r\nA.TXT       my notes\r\n",
       "FILES.IDX   \r\nA.TXT       my notes\r\n"},
      {"no final line end",
       {"A.TXT", "B.TXT"},
       "FILES.IDX   \r\nA.TXT       ",
       "FILES.IDX   \r\nA.TXT       \r\nB.TXT       \r\n"},
      {"a Ctrl-Z at the end",
       {"A.TXT", "B.TXT"},
       "FILES.IDX   \r\nA.TXT       \r\n\x1A",
       "FILES.IDX   \r\nA.TXT       \r\nB.TXT       \r\n"},
      {"a long run of Ctrl-Z padding",
       {"A.TXT", "B.TXT"},
       "FILES.IDX   \r\n" + far,
       "FILES.IDX   \r\nA.TXT       \r\nB.TXT       \r\n"},
      {"lines ended by LF alone",
       {"A.TXT", "B.TXT"},
       "FILES.IDX   \nA.TXT       \n",
       "FILES.IDX   \nA.TXT       \nB.TXT       \r\n"},
      {"a long name listed with a description",
       {"PHOTO_2024_01.JPG"},
       "FILES.IDX   \r\nPHOTO_2024_01.JPG beach\r\n",
       "FILES.IDX   \r\nPHOTO_2024_01.JPG beach\r\n"},
      {"a 12-character name is not listed by a longer name",
       {"PHOTO_2024_0", "PHOTO_2024_01.JPG"},
       "FILES.IDX   \r\nPHOTO_2024_01.JPG\r\n",
       "FILES.IDX   \r\nPHOTO_2024_01.JPG\r\nPHOTO_2024_0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case: files left from an earlier one would be appended as new
    // names.
    TempDir dir;
    for (const auto& entry : c.entries) Touch(dir, entry);
    dir.Write("FILES.IDX", c.index);
    RunOptions options = In(dir);
    const RunResult result = RunTolvenix({"u", "FILES.IDX"}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, Banner() + Progress);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.Read("FILES.IDX"), c.after);
  }
}

TEST(Update, EmptyIndexGetsEveryEntry) {
  TempDir dir;
  Touch(dir, "A.TXT");
  Touch(dir, ".hidden");
  dir.Write("FILES.IDX", "");
  RunOptions options = In(dir);
  EXPECT_EQ(RunTolvenix({"u", "FILES.IDX"}, options).exitCode, 0);
  // Sorted, because the order of a directory scan is not fixed. The index lists itself here, and
  // the hidden file is an entry like the others.
  EXPECT_EQ(Sorted(SplitLines(dir.Read("FILES.IDX"))),
            (std::vector<std::string>{".hidden     ", "A.TXT       ", "FILES.IDX   "}));
}

TEST(Update, AfterCreateOnAnUnchangedDirectoryAppendsNothing) {
  // An index name with an extension, one without, and one of exactly 12 characters, which leaves
  // no room for padding in its field.
  for (const std::string index : {"FILES.IDX", "FILES", "LONGFILENAME"}) {
    SCOPED_TRACE(index);
    TempDir dir;
    // Names where writing and looking up could disagree: PHOTO_2024_0 is the first 12 characters
    // of another entry, the accented name has 7 characters in 9 bytes, and the last one ends with
    // a space that must survive in its line.
    for (const std::string name : {"A.TXT", "My Document 2024.txt", "PHOTO_2024_01.JPG", "PHOTO_2024_0",
                                   "\xC3\xA9t\xC3\xA9.txt", "two  spaces", "ends with space "}) {
      Touch(dir, name);
    }
    RunOptions options = In(dir);
    ASSERT_EQ(RunTolvenix({"i", index}, options).exitCode, 0);
    const std::string created = dir.Read(index);
    const RunResult result = RunTolvenix({"u", index}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(dir.Read(index), created);
  }
}

TEST(Update, NewLongNameIsAppendedOnce) {
  TempDir dir;
  Touch(dir, "A.TXT");
  RunOptions options = In(dir);
  ASSERT_EQ(RunTolvenix({"i", "FILES.IDX"}, options).exitCode, 0);
  const std::string created = dir.Read("FILES.IDX");
  Touch(dir, "A rather long name.text");
  ASSERT_EQ(RunTolvenix({"u", "FILES.IDX"}, options).exitCode, 0);
  EXPECT_EQ(dir.Read("FILES.IDX"), created + "A rather long name.text\r\n");
  // The second update must find the 23-character name in the line that the first one wrote, though
  // that line has no padding after it.
  ASSERT_EQ(RunTolvenix({"u", "FILES.IDX"}, options).exitCode, 0);
  EXPECT_EQ(dir.Read("FILES.IDX"), created + "A rather long name.text\r\n");
}

TEST(Update, IndexNamedWithoutExtensionLeavesItselfOut) {
  TempDir dir;
  Touch(dir, "A.TXT");
  dir.Write("FILES", "");
  RunOptions options = In(dir);
  ASSERT_EQ(RunTolvenix({"u", "FILES"}, options).exitCode, 0);
  // Unlike FILES.IDX in the test of an empty index, FILES is in the scanned directory and still
  // gets no line.
  EXPECT_EQ(dir.Read("FILES"), "A.TXT       \r\n");
}

TEST(Update, MissingIndexIsError2AndCreatesNothing) {
  TempDir dir;
  Touch(dir, "A.TXT");
  RunOptions options = In(dir);
  const RunResult result = RunTolvenix({"u", "FILES.IDX"}, options);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_FALSE(dir.Exists("FILES.IDX"));
}

TEST(Update, EmptyNameReadsStandardInputAndWritesStandardOutput) {
  TempDir dir;
  Touch(dir, "A.TXT");
  Touch(dir, "B.TXT");
  RunOptions options = In(dir);
  options.input = "A.TXT       \r\n";
  const RunResult result = RunTolvenix({"u"}, options);
  EXPECT_EQ(result.exitCode, 0);
  // Only the new line follows the progress text; the line read from standard input is not
  // repeated.
  EXPECT_EQ(result.out, Banner() + Progress + "B.TXT       \r\n");
}

// An append that cannot be written whole is undone whole: the old bytes stay, and not one new line.
TEST(Update, FailedAppendLeavesTheOldBytes) {
  TempDir dir;
  for (int i = 0; i < 200; ++i) Touch(dir, "NEW" + std::to_string(i) + ".TXT");
  const std::string old = "FILES.IDX   \r\nOLD.TXT     kept as it is";
  dir.Write("FILES.IDX", old);
  RunOptions options = In(dir);
  // Room for only part of the append: 200 names at 14 bytes a line need 2800 bytes, and 100 are
  // left. The old text has no final line end, so a line end put before the first new name has to
  // go as well.
  options.fileSizeLimit = std::int64_t(old.size()) + 100;
  const RunResult result = RunTolvenix({"u", "FILES.IDX"}, options);
  EXPECT_EQ(result.exitCode, 101);
  EXPECT_NE(result.out.find("Runtime error 101 at "), std::string::npos);
  EXPECT_NE(result.err.find("'FILES.IDX'"), std::string::npos) << result.err;
  EXPECT_EQ(dir.Read("FILES.IDX"), old);
}

}  // namespace
