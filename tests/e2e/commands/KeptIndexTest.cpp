// Shows that create over an index that holds descriptions keeps the old index whole as NAME~ before the new listing
// takes its place, that it makes no copy of one without, that the copy is never listed beside the index, and that
// where the copy cannot be made the run stops and changes nothing.
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/Mounts.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

const std::string Progress = Banner() + Lines({"Creating Index File..."});

std::string KeptLine(int descriptions) {
  return "tolvenix: kept the old index, with " + std::to_string(descriptions) +
         (descriptions == 1 ? " description, as 'FILES.IDX~'\n" : " descriptions, as 'FILES.IDX~'\n");
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode;
}

TEST(KeptIndex, AnOldIndexWithDescriptionsIsKeptWhole) {
  const struct {
    const char* what;
    std::string old;
    int descriptions;
  } cases[] = {
      {"names alone", "A.TXT       \r\nB.TXT       \r\n", 0},
      {"a description", "A.TXT       first letter\r\nB.TXT       \r\n", 1},
      {"a long name alone", "PHOTO_2024_01.JPG\r\nA.TXT       \r\n", 0},
      {"after a name of 12 characters", "exactly12chr my note\r\nexactly12chrmy note\r\n", 2},
      {"blanks at the end, which are no text", "A.TXT       \t  \r\n", 0},
      {"words within the name field", "A.TXT  old\r\nA.TXT\tmy notes\r\nTODO check these\r\nMy files:\r\n", 4},
      {"a name that the directory no longer holds, with a space in it: a copy too many rather than a description lost",
       "x y         \r\n", 1},
      {"a word joined to a long name, which cannot be told from the name", "averylongname.txtNOTE\r\n", 0},
      {"lines that end with LF alone", "A.TXT       one\nB.TXT       two\n", 2},
      {"lines that end with CR alone", "A.TXT       one\rB.TXT       \r", 1},
      {"text after the end-of-text mark", "A.TXT       \r\n\x1AZ.TXT       words", 1},
      {"padding after the end-of-text mark", "A.TXT       \r\n\x1A\x1A\x1A", 0},
      {"a line longer than a read", "A.TXT       " + std::string(200000, 'x') + " end\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("A.TXT", "");
    dir.Write("FILES.IDX", c.old);
    ASSERT_EQ(chmod(dir.PathOf("FILES.IDX").c_str(), 0640), 0);
    const RunResult result = RunTolvenix({"i", "FILES.IDX"}, In(dir));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, Progress);
    EXPECT_EQ(result.err, c.descriptions == 0 ? "" : KeptLine(c.descriptions));
    EXPECT_EQ(Sorted(SplitLines(dir.Read("FILES.IDX"))), Sorted({"A.TXT       ", "FILES.IDX   "}));
    EXPECT_EQ(dir.Exists("FILES.IDX~"), c.descriptions > 0);
    if (c.descriptions > 0) {
      EXPECT_EQ(dir.Read("FILES.IDX~"), c.old);
      EXPECT_EQ(ModeOf(dir.PathOf("FILES.IDX~")), S_IFREG | 0640);
    }
  }
}

// The copy is the index's, named by the index: never listed beside it, by create or update, and replaced only by the
// next copy that is made. Elsewhere, and for another index, it is a name like any other.
TEST(KeptIndex, TheCopyIsLeftOutBesideItsIndexAlone) {
  TempDir dir;
  std::filesystem::create_directory(dir.PathOf("other"));
  dir.Write("other/FILES.IDX~", "");
  dir.Write("a name with spaces.txt", "");
  const std::string old = "A.TXT       my words\r\n";
  dir.Write("FILES.IDX", old);
  ASSERT_EQ(RunTolvenix({"i", "FILES.IDX"}, In(dir)).err, KeptLine(1));
  const std::vector<std::string> listed = {"FILES.IDX   ", "other       ", "a name with spaces.txt"};
  EXPECT_EQ(Sorted(SplitLines(dir.Read("FILES.IDX"))), Sorted(listed));
  const RunResult update = RunTolvenix({"u", "FILES.IDX"}, In(dir));
  EXPECT_EQ(update.exitCode, 0);
  EXPECT_EQ(Sorted(SplitLines(dir.Read("FILES.IDX"))), Sorted(listed));
  // A new listing has no descriptions, though a name in it holds spaces: the copy of the one before stays as it is.
  const RunResult again = RunTolvenix({"i", "FILES.IDX"}, In(dir));
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(dir.Read("FILES.IDX~"), old);
  const RunResult elsewhere = RunTolvenix({"i", "FILES.IDX", "other/"}, In(dir));
  EXPECT_EQ(SplitLines(dir.Read("FILES.IDX")), std::vector<std::string>{"FILES.IDX~  "});
  const RunResult another = RunTolvenix({"i", "OTHER.IDX"}, In(dir));
  EXPECT_EQ(Sorted(SplitLines(dir.Read("OTHER.IDX"))),
            Sorted({"FILES.IDX   ", "FILES.IDX~  ", "OTHER.IDX   ", "other       ", "a name with spaces.txt"}));
  EXPECT_EQ(dir.Listing(), "FILES.IDX\nFILES.IDX~\nOTHER.IDX\na name with spaces.txt\nother\n");
}

// Whatever held the copy's name is replaced, not followed or written into: a symbolic link's target stays as it
// was, and the copy has the index's permissions, not those of the file it replaced.
TEST(KeptIndex, WhatHeldTheNameIsReplacedNotFollowed) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a symbolic link" : "an older copy open to all");
    TempDir dir;
    dir.Write("TARGET", "not the index's\n");
    if (link) {
      std::filesystem::create_symlink("TARGET", dir.PathOf("FILES.IDX~"));
    } else {
      dir.Write("FILES.IDX~", "an older copy\n");
      ASSERT_EQ(chmod(dir.PathOf("FILES.IDX~").c_str(), 0666), 0);
    }
    const std::string old = "A.TXT       my words\r\n";
    dir.Write("FILES.IDX", old);
    ASSERT_EQ(chmod(dir.PathOf("FILES.IDX").c_str(), 0600), 0);
    const RunResult result = RunTolvenix({"i", "FILES.IDX"}, In(dir));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(dir.Read("FILES.IDX~"), old);
    EXPECT_EQ(ModeOf(dir.PathOf("FILES.IDX~")), S_IFREG | 0600);
    EXPECT_EQ(dir.Read("TARGET"), "not the index's\n");
  }
}

// A copy is the old index's text with the old index's readers: where this user may not give it the owner or the
// group, it is narrowed to the owner's bits rather than handed to the readers of this user's group.
TEST(KeptIndex, TheCopyReachesNoOneTheIndexDidNot) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root: the index must belong to another user";
  TempDir dir;
  chmod(dir.path.c_str(), 0777);
  dir.Write("FILES.IDX", "A.TXT       my words\r\n");
  ASSERT_EQ(chown(dir.PathOf("FILES.IDX").c_str(), 12345, 12345), 0);
  ASSERT_EQ(chmod(dir.PathOf("FILES.IDX").c_str(), 0666), 0);
  RunOptions options = In(dir);
  options.asNobody = true;
  const RunResult result = RunTolvenix({"i", "FILES.IDX", "NOTHING*"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, KeptLine(1));
  struct stat info {};
  ASSERT_EQ(lstat(dir.PathOf("FILES.IDX~").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, Nobody);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// An old index whose text this user cannot read may hold descriptions: it is left as it is, and a line says why.
TEST(KeptIndex, AnIndexThatCannotBeReadIsLeftAsItIs) {
  TempDir dir;
  dir.Write("FILES.IDX", "A.TXT       my words\r\n");
  RunOptions options = In(dir);
  if (RunningAsRoot()) {
    ASSERT_EQ(chown(dir.PathOf("FILES.IDX").c_str(), Nobody, NoGroup), 0);
    ASSERT_EQ(chown(dir.path.c_str(), Nobody, NoGroup), 0);
    options.asNobody = true;
  }
  ASSERT_EQ(chmod(dir.PathOf("FILES.IDX").c_str(), 0200), 0);
  const RunResult result = RunTolvenix({"i", "FILES.IDX", "NOTHING*"}, options);
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_TRUE(
      result.err.starts_with("tolvenix: left 'FILES.IDX' as it was: its text could not be read to see whether "
                             "it holds descriptions; to create it anew, move it away or empty it first\n"))
      << result.err;
  chmod(dir.PathOf("FILES.IDX").c_str(), 0600);
  EXPECT_EQ(dir.Read("FILES.IDX"), "A.TXT       my words\r\n");
  EXPECT_EQ(dir.Listing(), "FILES.IDX\n");
}

// A copy that cannot be made (a directory that takes no new file, a file size limit, a full disk) stops the run
// before anything changes, with the error of that write and a line that says how to go on.
TEST(KeptIndex, ACopyThatCannotBeMadeChangesNothing) {
  const std::string old = "A.TXT       my words\r\n" + std::string(30000, 'x') + "\r\n";
  const std::string hint =
      "tolvenix: left 'FILES.IDX' as it was: it holds 1 description and no copy of it could be kept; to create it "
      "anew, move it away or empty it first\n";
  const auto expectStopped = [&](const RunResult& result, int number, const std::string& index) {
    EXPECT_EQ(result.exitCode, number);
    char report[32];
    std::snprintf(report, sizeof report, "Runtime error %03d at 0033:", number);
    EXPECT_TRUE(result.out.starts_with(Progress + report)) << result.out;
    EXPECT_TRUE(result.err.starts_with(hint)) << result.err;
    EXPECT_TRUE(result.err.ends_with("(error " + std::to_string(number) + ")\n")) << result.err;
    EXPECT_EQ(SplitLines(result.err, "\n").size(), 2u) << result.err;
    EXPECT_EQ(ReadWholeFile(index), old);
  };
  if (const std::string why = WhyNobodyCannotReachTempDirs(); !why.empty()) {
    std::cout << "skipped a directory that takes no new file: " << why << "\n";
  } else {
    SCOPED_TRACE("a directory that takes no new file");
    TempDir dir, tmp;
    dir.Write("FILES.IDX", old);
    // The new listing goes to TMPDIR: one of the run's own, open to all as /tmp is.
    chmod(tmp.path.c_str(), 01777);
    RunOptions options = In(dir);
    options.environment = {"TMPDIR=" + tmp.path};
    if (RunningAsRoot()) {
      ASSERT_EQ(chown(dir.PathOf("FILES.IDX").c_str(), Nobody, NoGroup), 0);
      options.asNobody = true;
    }
    chmod(dir.path.c_str(), 0555);
    expectStopped(RunTolvenix({"i", "FILES.IDX", "NOTHING*"}, options), 5, dir.PathOf("FILES.IDX"));
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(dir.Listing(), "FILES.IDX\n");
    EXPECT_EQ(tmp.Listing(), "");
  }
  {
    SCOPED_TRACE("a file size limit below the copy");
    TempDir dir;
    dir.Write("FILES.IDX", old);
    RunOptions options = In(dir);
    options.fileSizeLimit = 20000;
    expectStopped(RunTolvenix({"i", "FILES.IDX", "NOTHING*"}, options), 101, dir.PathOf("FILES.IDX"));
    EXPECT_EQ(dir.Listing(), "FILES.IDX\n");
  }
  if (!RunningAsRoot()) GTEST_SKIP() << "the full disk needs root: a tmpfs of its own in a mount namespace";
  if (const std::string why = WhyNoMountNamespace(); !why.empty()) GTEST_SKIP() << "the full disk needs " << why;
  SCOPED_TRACE("a full disk");
  TempDir dir;
  chmod(dir.path.c_str(), 0755);
  const PrivateMount disk = PrivateTmpfs(dir.path, (long long)old.size() + 12000);
  ASSERT_TRUE(disk.Mounted());
  WriteWholeFile(disk.Seen("FILES.IDX"), old);
  RunOptions options;
  options.directory = dir.path;
  options.mountNamespace = disk.namespace_;
  expectStopped(RunTolvenix({"i", "FILES.IDX", "NOTHING*"}, options), 101, disk.Seen("FILES.IDX"));
  std::string left;
  for (const auto& entry : std::filesystem::directory_iterator(disk.Seen(""))) left += entry.path().filename().string();
  EXPECT_EQ(left, "FILES.IDX");
}

}  // namespace
