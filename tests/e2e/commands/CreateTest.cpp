// Shows what create writes: one padded name per entry that the pattern matches, the index's own name and
// "." and ".." left out, names that cannot stand on a line reported, and the run-time errors of the index file.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

const std::string Progress = Banner() + Lines({"Creating Index File..."});

void MakeFiles(const TempDir& dir, const std::vector<std::string>& names) {
  for (const auto& name : names) dir.Write(name, "");
}

TEST(Create, PadsEveryNameAndReplacesTheOldIndex) {
  TempDir dir;
  MakeFiles(dir, {"A.B", "ABCDEFGH.TXT", "LONGFILENAME.TXT", "a name with spaces", " lead", "x y", "\xC3\xA9.TXT",
                  ".profile"});
  dir.Write("FILES.IDX", "LIST.TXT    \r\n");
  std::filesystem::create_directory(dir.PathOf("DOCS"));
  const RunResult result = RunTolvenix({"i", "FILES.IDX"}, In(dir));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, Progress);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(dir.Exists("FILES.IDX~")) << "an index without descriptions is replaced without a copy";
  EXPECT_EQ(Sorted(SplitLines(dir.Read("FILES.IDX"))),
            Sorted({"A.B         ", "ABCDEFGH.TXT", "LONGFILENAME.TXT", "a name with spaces", " lead       ",
                    "x y         ", "\xC3\xA9.TXT       ", ".profile    ", "FILES.IDX   ", "DOCS        "}));
}

TEST(Create, NeverListsDotEntries) {
  TempDir dir;
  std::filesystem::create_directory(dir.PathOf("sub"));
  MakeFiles(dir, {"sub/A.TXT", "sub/..."});
  for (const std::string pattern : {"sub/*.*", "sub/*", "sub/", "sub/.*", "sub/.", "sub/..", "sub/?", "sub/??"}) {
    SCOPED_TRACE("pattern " + pattern);
    const RunResult result = RunTolvenix({"i", dir.PathOf("X.IDX"), pattern}, In(dir));
    EXPECT_EQ(result.exitCode, 0);
    for (const auto& line : SplitLines(dir.Read("X.IDX"))) {
      EXPECT_NE(line, ".           ");
      EXPECT_NE(line, "..          ");
    }
  }
  const RunResult result = RunTolvenix({"i", dir.PathOf("X.IDX"), "sub/*.*"}, In(dir));
  EXPECT_EQ(Sorted(SplitLines(dir.Read("X.IDX"))), Sorted({"A.TXT       ", "...         "}));
}

TEST(Create, LeavesOutAnEntryNamedLikeTheIndexWithoutExtension) {
  const struct {
    std::string indexFile;
    std::vector<std::string> listed;
  } cases[] = {
      {"FILES", {"files       ", "LONGFILENAME.IDX", "OTHER       "}},
      {"files", {"FILES       ", "LONGFILENAME.IDX", "OTHER       "}},  // case counts
      {"LONGFILENAME", {"FILES       ", "files       ", "LONGFILENAME.IDX", "OTHER       "}},
      // The index itself is listed; an entry that is just its name part, FILES, is not.
      {"FILES.IDX", {"files       ", "FILES.IDX   ", "LONGFILENAME.IDX", "OTHER       "}},
      // Names alone are compared: an index elsewhere still keeps an entry of its name out.
      {"sub/OTHER", {"FILES       ", "files       ", "LONGFILENAME.IDX", "sub         "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("index file " + c.indexFile);
    TempDir dir;
    MakeFiles(dir, {"FILES", "files", "LONGFILENAME.IDX", "OTHER"});
    std::filesystem::remove(dir.PathOf(c.indexFile));
    std::filesystem::create_directory(dir.PathOf("sub"));
    const RunResult result = RunTolvenix({"i", c.indexFile, "*"}, In(dir));
    EXPECT_EQ(result.exitCode, 0);
    std::vector<std::string> listed = c.listed;
    if (c.indexFile.find('/') == std::string::npos) listed.push_back("sub         ");
    EXPECT_EQ(Sorted(SplitLines(dir.Read(c.indexFile))), Sorted(listed));
  }
}

TEST(Create, ListsWhatThePatternMatches) {
  TempDir dir, out;
  const std::string longName(100, 'L');
  MakeFiles(dir, {"A.TXT", "B.TXT", "AB.TXT", "README", "README.TXT", "NOTES.DOC", longName, ".profile"});
  std::filesystem::create_directory(dir.PathOf("sub"));
  MakeFiles(dir, {"sub/X.TXT", "sub/Y.DOC", "sub/.dot"});
  const std::vector<std::string> everything = {"A.TXT",     "B.TXT",  "AB.TXT", "README",  "README.TXT",
                                               "NOTES.DOC", longName, "sub",    ".profile"};
  const struct {
    std::vector<std::string> patternArgument;  // empty, or the one third argument
    std::vector<std::string> listed;
    std::string said = "";  // on standard error
  } cases[] = {
      {{}, everything},
      {{""}, everything},
      {{"*.*"}, everything},
      {{"*"}, everything},
      {{"*.TXT"}, {"A.TXT", "B.TXT", "AB.TXT", "README.TXT"}},
      {{"?.TXT"}, {"A.TXT", "B.TXT"}},
      {{"README.*"}, {"README", "README.TXT"}},
      {{"*.DOC"}, {"NOTES.DOC"}},
      {{"A.TXT"}, {"A.TXT"}},
      {{"a.txt"}, {}},
      {{"sub"}, {"sub"}},
      {{"sub/*.TXT"}, {"X.TXT"}},
      {{"sub/"}, {"X.TXT", "Y.DOC", ".dot"}},
      {{"./sub/*.*"}, {"X.TXT", "Y.DOC", ".dot"}},
      // Only names that begin with a dot: the dotless rule asks the empty pattern, which no name matches.
      {{".*"}, {".profile"}},
      {{"sub/.*"}, {".dot"}},
      {{"**.*"}, everything},
      {{dir.PathOf("sub") + "/*.DOC"}, {"Y.DOC"}},
      {{"missing/*.*"}, {}, "tolvenix: no directory 'missing': listed nothing\n"},
      {{"A.TXT/*"}, {}, "tolvenix: 'A.TXT' is not a directory: listed nothing\n"},
      {{"nothing*"}, {}},
      {{longName}, {longName}},  // longer than 79 bytes, and not cut
      {{std::string(80, 'L') + "*"}, {longName}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pattern " + (c.patternArgument.empty() ? std::string("(none)") : "'" + c.patternArgument[0] + "'"));
    std::vector<std::string> args = {"i", out.PathOf("X.IDX")};
    args.insert(args.end(), c.patternArgument.begin(), c.patternArgument.end());
    const RunResult result = RunTolvenix(args, In(dir));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, Progress);
    EXPECT_EQ(result.err, c.said);
    EXPECT_EQ(Sorted(SplitLines(out.Read("X.IDX"))), PaddedAll(c.listed));
  }
}

TEST(Create, WithoutIndexFileListsOnStandardOutput) {
  TempDir dir;
  MakeFiles(dir, {"A.TXT", "B.DOC"});
  RunResult result = RunTolvenix({"i", "", "A.*"}, In(dir));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, Progress + Lines({"A.TXT       "}));
  result = RunTolvenix({"i"}, In(dir));
  EXPECT_EQ(result.exitCode, 0);
  ASSERT_EQ(result.out.substr(0, Progress.size()), Progress);
  EXPECT_EQ(Sorted(SplitLines(result.out.substr(Progress.size()))), Sorted({"A.TXT       ", "B.DOC       "}));
}

TEST(Create, LeavesOutNamesThatCannotStandOnALine) {
  TempDir dir;
  MakeFiles(dir, {"a\nb", "c\rd", std::string("e\x1A"), "\n", "ok"});
  const RunResult result = RunTolvenix({"i", "X.IDX"}, In(dir));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, Progress);
  EXPECT_EQ(Sorted(SplitLines(dir.Read("X.IDX"))), Sorted({"ok          ", "X.IDX       "}));
  const std::string why = ": a name with a line end or Ctrl-Z cannot stand on a line of the index";
  EXPECT_EQ(Sorted(SplitLines(result.err, "\n")),
            Sorted({"tolvenix: left out 'a\\nb'" + why, "tolvenix: left out 'c\\rd'" + why,
                    "tolvenix: left out 'e\\x1a'" + why, "tolvenix: left out '\\n'" + why}));
}

TEST(Create, ListsABigDirectoryInItsOwnOrder) {
  // Enough entries that the system delivers them in several batches.
  TempDir dir, out;
  std::vector<std::string> names;
  for (int i = 0; i < 12000; ++i) names.push_back("entry-with-a-rather-long-name-" + std::to_string(i));
  MakeFiles(dir, names);
  const RunResult result = RunTolvenix({"i", out.PathOf("X.IDX"), dir.path + "/"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  std::vector<std::string> inDirectoryOrder;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    inDirectoryOrder.push_back(entry.path().filename());
  }
  EXPECT_EQ(SplitLines(out.Read("X.IDX")), inDirectoryOrder);
}

TEST(Create, ListsUsrBinExactly) {
  TempDir out;
  const RunResult result = RunTolvenix({"i", out.PathOf("X.IDX"), "/usr/bin/*"});
  EXPECT_EQ(result.exitCode, 0);
  std::vector<std::string> names;
  std::size_t unfit = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/bin")) {
    const std::string name = entry.path().filename();
    if (name.find_first_of("\r\n\x1A") == std::string::npos) {
      names.push_back(name);
    } else {
      ++unfit;
    }
  }
  ASSERT_GT(names.size(), 10u);
  EXPECT_EQ(Sorted(SplitLines(out.Read("X.IDX"))), PaddedAll(names));
  EXPECT_EQ(SplitLines(result.err, "\n").size(), unfit);
}

// The report "Runtime error NNN at XXXX:XXXX." after the progress line, and one line on standard error.
void ExpectRunError(const RunResult& result, int number, const std::string& named) {
  EXPECT_EQ(result.exitCode, number);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n", number);
  ASSERT_EQ(result.out.substr(0, Progress.size()), Progress);
  EXPECT_TRUE(std::regex_match(result.out.substr(Progress.size()), std::regex(expected))) << result.out;
  const auto lines = SplitLines(result.err, "\n");
  ASSERT_EQ(lines.size(), 1u) << result.err;
  EXPECT_NE(lines[0].find(named), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("(error " + std::to_string(number) + ")"), std::string::npos) << lines[0];
}

TEST(Create, IndexFileErrors) {
  TempDir dir;
  MakeFiles(dir, {"A.TXT"});
  std::filesystem::create_directory(dir.PathOf("sub"));
  ExpectRunError(RunTolvenix({"i", "missing/FILES.IDX"}, In(dir)), 3, "'missing/FILES.IDX'");
  ExpectRunError(RunTolvenix({"i", "sub"}, In(dir)), 5, "'sub'");
  ExpectRunError(RunTolvenix({"i", "/dev/full"}, In(dir)), 101, "'/dev/full'");
  RunOptions full = In(dir);
  full.outputPath = "/dev/full";
  const RunResult console = RunTolvenix({"i", ""}, full);
  EXPECT_EQ(console.exitCode, 101);
  EXPECT_NE(console.err.find("standard output"), std::string::npos) << console.err;
}

TEST(Create, IndexFileWithoutWriteAccessIs5) {
  TempDir dir;
  MakeFiles(dir, {"A.TXT"});
  chmod(dir.path.c_str(), 0555);  // anyone may look, nobody may write, the owner neither
  RunOptions options = In(dir);
  options.asNobody = true;
  ExpectRunError(RunTolvenix({"i", "FILES.IDX"}, options), 5, "'FILES.IDX'");
  EXPECT_FALSE(dir.Exists("FILES.IDX"));
}

// The new listing takes the old one's place only once it is whole: a full disk, or a run without a handle to spare
// for its scan, leaves the old index byte for byte, and a new index that fails leaves nothing.
TEST(Create, AFailureLeavesTheOldIndexOrNone) {
  const std::string old = "OLD.TXT     \r\nOTHER.TXT   \r\n";
  TempDir dir;
  std::filesystem::create_directory(dir.PathOf("scan"));
  for (int i = 0; i < 3000; ++i) dir.Write("scan/ENTRY" + std::to_string(i) + ".DAT", "");
  RunOptions full = In(dir);
  full.fileSizeLimit = 20000;
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "an old index" : "a new index");
    if (existed) {
      dir.Write("F.IDX", old);
    } else {
      std::filesystem::remove(dir.PathOf("F.IDX"));
    }
    ExpectRunError(RunTolvenix({"i", "F.IDX", "scan/"}, full), 101, "'F.IDX'");
    EXPECT_EQ(dir.Exists("F.IDX"), existed);
    if (existed) {
      EXPECT_EQ(dir.Read("F.IDX"), old);
    }
    EXPECT_EQ(dir.Listing(), existed ? "F.IDX\nscan\n" : "scan\n");
  }
  // From too few handles to enough: each run lists the whole directory, or fails with error 4 and leaves the old
  // index; one of them fails at the scan, which an empty listing once hid.
  bool failedAtTheScan = false;
  for (int handles = 4; handles <= 16; ++handles) {
    SCOPED_TRACE(std::to_string(handles) + " handles");
    dir.Write("F.IDX", old);
    RunOptions few = In(dir);
    few.openFilesLimit = handles;
    const RunResult result = RunTolvenix({"i", "F.IDX", "scan/"}, few);
    // Too few for the loader to start the program at all: nothing of tolvenix's ran.
    if (result.exitCode == 127 && result.err.find("error while loading shared libraries") != std::string::npos) {
      EXPECT_EQ(dir.Read("F.IDX"), old);
      continue;
    }
    if (result.exitCode == 0) {
      EXPECT_EQ(SplitLines(dir.Read("F.IDX")).size(), 3000u);
      continue;
    }
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_EQ(dir.Read("F.IDX"), old);
    EXPECT_EQ(dir.Listing(), "F.IDX\nscan\n");
    failedAtTheScan |= result.err == "tolvenix: cannot open directory 'scan': Too many open files (error 4)\n";
  }
  EXPECT_TRUE(failedAtTheScan);
}

// Names that look like the tool's work files, as a user may well have them: a name proves nothing, so each is
// listed like any entry and none is removed, by create and update, in a directory that holds the index and in one
// that holds none.
TEST(Create, ListsAndKeepsEveryFileHoweverItIsNamed) {
  const std::vector<std::string> users = {".x.tolvenix-new",
                                          ".README.tolvenix-work",
                                          ".tolvenix-recovery.1.2",
                                          ".tolvenix-recovery.2049.77",
                                          "tolvenix-new.1.2.3",
                                          "tolvenix-recovery.7.8.9",
                                          "tolvenix-work.0.123.4",
                                          "tolvenix-new.0.0123456789abcdef",
                                          ".x.tolvenix-new.abc123",
                                          "...tolvenix-new",
                                          ".F.IDX.tolvenix-new",
                                          ".F.IDX.tolvenix-work",
                                          ".F.IDX.tolvenix-new.0123456789abcdef",
                                          "F.IDX.tolvenix-new",
                                          "A.TXT"};
  for (const bool beside : {true, false}) {
    SCOPED_TRACE(beside ? "beside the index" : "in a directory without an index");
    TempDir dir;
    std::filesystem::create_directory(dir.PathOf("scan"));
    const std::string where = beside ? "" : "scan/";
    for (const auto& name : users) dir.Write(where + name, "a user's own words\n");
    const std::string pattern = where + "*";
    ASSERT_EQ(RunTolvenix({"i", "F.IDX", pattern}, In(dir)).exitCode, 0);
    std::vector<std::string> listed = users;
    if (beside) listed.insert(listed.end(), {"F.IDX", "scan"});
    EXPECT_EQ(Sorted(SplitLines(dir.Read("F.IDX"))), PaddedAll(listed));
    const RunResult update = RunTolvenix({"u", "F.IDX", pattern}, In(dir));
    EXPECT_EQ(update.exitCode, 0) << update.err;
    EXPECT_EQ(Sorted(SplitLines(dir.Read("F.IDX"))), PaddedAll(listed)) << "update appended what create listed";
    const RunResult out = RunTolvenix({"i", "", pattern}, In(dir));
    EXPECT_EQ(Sorted(SplitLines(out.out.substr(Progress.size()))), PaddedAll(listed));
    for (const auto& name : users) EXPECT_EQ(dir.Read(where + name), "a user's own words\n") << name;
  }
}

TEST(Create, UnreadableDirectoryGivesAnEmptyIndexAndOneLine) {
  TempDir dir;
  chmod(dir.path.c_str(), 0777);  // nobody writes the index here
  std::filesystem::create_directory(dir.PathOf("locked"));
  MakeFiles(dir, {"locked/A.TXT"});
  chmod(dir.PathOf("locked").c_str(), 0);
  RunOptions options = In(dir);
  options.asNobody = true;
  for (const std::string pattern : {"locked/", "locked/*.*", "locked/A.TXT"}) {
    SCOPED_TRACE("pattern " + pattern);
    const RunResult result = RunTolvenix({"i", "X.IDX", pattern}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, Progress);
    EXPECT_EQ(result.err, "tolvenix: cannot read directory 'locked': Permission denied\n");
    EXPECT_EQ(dir.Read("X.IDX"), "");
  }
  // The directory's own entry lies in a readable directory.
  const RunResult result = RunTolvenix({"i", "X.IDX", "locked"}, options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.Read("X.IDX"), Lines({"locked      "}));
}

}  // namespace
