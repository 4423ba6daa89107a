// Shows that "s IndexFile" rewrites a file with its whole lines in byte order, the same as LC_ALL=C sort, and that
// no failure, limit or signal ever leaves the file partly written or a replacement file behind.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <iostream>

#include "tests/support/Run.h"
#include "tests/support/SignalledSort.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the program's "s" command on small, large and awkward files and judges it from outside: by
// exit status, both output streams, the bytes of the file and the names left in its directory. A
// typical test fills a fresh temporary directory, calls SortIn, then reads the file back and
// compares it with a result built by Lines and Sorted. Inode numbers, taken before and after, tell
// a replaced file from one rewritten in place or left alone. Rights, limits and the user of a run
// are set through RunOptions, while directory modes are changed by the test itself and must be
// opened again before it reads back.
const std::string Progress = "Sorting Index File...\r\n";

// Overwrites only the directory in its own copy of the options, so limits and user set by the
// caller still apply. The name is relative to that directory, which is why messages can be
// compared with a bare 'missing.idx'.
RunResult SortIn(const TempDir& dir, const std::string& name, RunOptions options = {}) {
  options.directory = dir.path;
  return RunTolvenix({"s", name}, options);
}

// Random lines of any byte but the three that end a line or the text.
std::vector<std::string> RandomLines(std::size_t count, unsigned seed) {
  // The same count and seed give the same lines on each call; SortingTwiceGivesTheSameFile relies
  // on this when it builds its expected text from a second call.
  std::mt19937 random(seed);
  std::vector<std::string> lines(count);
  for (auto& line : lines) {
    // Lengths run from 0 to 39, so empty lines occur too, and a line averages 19.5 bytes before
    // its line end.
    const std::size_t length = random() % 40;
    const bool narrow = random() % 2 == 0;  // many lines that differ late
    for (std::size_t i = 0; i < length; ++i) {
      // A narrow line draws its first 12 bytes from four characters and the rest from all 256
      // values. Many lines thus share a beginning, and some begin with spaces or dots.
      char c = char(narrow && i < 12 ? "AB. "[random() % 4] : random() % 256);
      // Left in, one of these bytes would split a line or end the text early, and the sorted
      // vector would no longer describe the file. Replacing it keeps the length; zero bytes stay
      // in.
      if (c == '\r' || c == '\n' || c == 0x1A) c = 'x';
      line += c;
    }
  }
  return lines;
}

// A file replaced by a rename has another inode number, one rewritten in place keeps it. If stat
// fails, the test is marked as failed and 0 comes back from the zeroed struct.
ino_t InodeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// Whatever ends a line in the input, the output ends each with CR LF, also a last line that had no
// end: "c\nb\r\na\rd" holds four lines and comes back as a, b, c, d. Bytes compare as unsigned
// values, so a space (0x20) goes before a dot (0x2E) and puts "A" with its padding ahead of
// "A.TXT", and 0x80 goes after "zz".
TEST(Sort, SmallFiles) {
  // The two lines built on line300 differ only in byte 301, so a comparison that stops early would
  // leave them in input order, b before a.
  const std::string line300(300, 'm'), line100k(100000, 'k');
  const struct {
    const char* what;
    std::string content, sorted;
  } cases[] = {
      {"empty file stays empty", "", ""},
      {"only a Ctrl-Z", "\x1A", ""},
      {"CR LF", "b\r\na\r\n", Lines({"a", "b"})},
      {"CR", "b\ra\r", Lines({"a", "b"})},
      {"LF", "b\na\n", Lines({"a", "b"})},
      {"mixed, no final line end", "c\nb\r\na\rd", Lines({"a", "b", "c", "d"})},
      {"Ctrl-Z padding at the end", "c\r\nb\x1A\x1A\x1A", Lines({"b", "c"})},
      {"empty lines first", "b\r\n\r\na\r\n\r\n", Lines({"", "", "a", "b"})},
      {"space, dot, digit, upper, lower", "a\r\nA\r\n1\r\n.\r\n \r\n", Lines({" ", ".", "1", "A", "a"})},
      {"padded names", "A.TXT       \r\nA           \r\nZ.TXT\r\na.txt\r\n",
       Lines({"A           ", "A.TXT       ", "Z.TXT", "a.txt"})},
      {"bytes from 128 up last", "\xE9t\xE9\r\nzz\r\n\x80\r\n", Lines({"zz", "\x80", "\xE9t\xE9"})},
      {"duplicates kept", "x\r\ny\r\nx\r\n", Lines({"x", "x", "y"})},
      {"long lines kept whole", line100k + "\r\n" + line300 + "b\r\n" + line300 + "a\r\nz\r\n",
       Lines({line100k, line300 + "a", line300 + "b", "z"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("idx", c.content);
    const RunResult result = SortIn(dir, "idx");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, Banner() + Progress);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.Read("idx"), c.sorted);
    // A replacement or temporary file left behind would show up here as a second name.
    EXPECT_EQ(dir.Listing(), "idx\n");
  }
}

// The reference at the end matters: without it, two runs that are wrong in the same way would
// pass.
TEST(Sort, SortingTwiceGivesTheSameFile) {
  TempDir dir;
  dir.Write("idx", Lines(RandomLines(5000, 1)));
  ASSERT_EQ(SortIn(dir, "idx").exitCode, 0);
  const std::string once = dir.Read("idx");
  ASSERT_EQ(SortIn(dir, "idx").exitCode, 0);
  EXPECT_EQ(dir.Read("idx"), once);
  EXPECT_EQ(once, Lines(Sorted(RandomLines(5000, 1))));
}

// A file the sort would write byte for byte as it is stays untouched: the same inode, the same time. Any other is
// rewritten, though its lines are in order.
TEST(Sort, AFileInOrderAndWrittenAsTheSortWritesIsLeftAlone) {
  std::string many;
  // Six digits throughout make number order and byte order the same. 600000 lines of 12 bytes come
  // to 7.2 MB.
  for (int i = 100000; i < 700000; ++i) many += "LINE" + std::to_string(i) + "\r\n";
  const struct {
    const char* what;
    std::string content;
    bool leftAlone;
  } cases[] = {
      {"in order, CR LF", "A\r\nB\r\nC\r\n", true},
      {"large, in order, CR LF", many, true},
      {"in order, LF", "A\nB\nC\n", false},
      {"in order, no final line end", "A\r\nB", false},
      {"in order, then Ctrl-Z padding", "A\r\nB\r\n\x1A\x1A", false},
      {"out of order", "B\r\nA\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.Write("idx", c.content);
    // A time far in the past makes a write visible even when it happens within the same second as
    // the setup.
    const timespec old = {1000000000, 0};
    const timespec times[2] = {old, old};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const ino_t before = InodeOf(path);
    const RunResult result = SortIn(dir, "idx");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, Banner() + Progress);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Both parts are needed: a replacement changes the inode, a rewrite in place changes only the
    // time. Comparing with leftAlone also fails a row that should have been rewritten and was not.
    EXPECT_EQ(info.st_ino == before && info.st_mtim.tv_sec == old.tv_sec, c.leftAlone);
    const std::string after = dir.Read("idx");
    // Compared inside EXPECT_TRUE, so a failure does not print megabytes of text.
    if (c.leftAlone) {
      EXPECT_TRUE(after == c.content);
    }
    EXPECT_EQ(dir.Listing(), "idx\n");
  }
}

TEST(Sort, SortedAndReversedInput) {
  std::vector<std::string> ascending;
  // Seven digits in each number, 1000000 to 1199999, keep the byte order equal to the counting
  // order, so the ascending vector is the expected result for both inputs.
  for (int i = 0; i < 200000; ++i) ascending.push_back(std::to_string(1000000 + i).append(".TXT  some text"));
  std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
  for (const auto* input : {&ascending, &descending}) {
    TempDir dir;
    dir.Write("idx", Lines(*input));
    EXPECT_EQ(SortIn(dir, "idx").exitCode, 0);
    EXPECT_EQ(dir.Read("idx"), Lines(ascending));
  }
}

TEST(Sort, SameOrderAsGnuSortInTheCLocale) {
  if (access("/usr/bin/sort", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/sort";
  TempDir dir;
  std::string input;
  // Lines end in LF alone here because GNU sort would take a CR for part of the line.
  for (const auto& line : RandomLines(100000, 2)) input += line + "\n";
  dir.Write("idx", input);
  dir.Write("in", input);
  const std::string command = "cd '" + dir.path + "' && LC_ALL=C /usr/bin/sort -o expected in";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(SortIn(dir, "idx").exitCode, 0);
  // RandomLines puts no CR into a line, so each CR LF in the output is a line end and the
  // replacement cannot alter a line's own bytes.
  const std::string ours = std::regex_replace(dir.Read("idx"), std::regex("\r\n"), "\n");
  EXPECT_TRUE(ours == dir.Read("expected")) << "differs from LC_ALL=C sort";
}

// Without a file name the lines come from standard input, and the sorted text follows the banner
// and the progress line on the same stream.
TEST(Sort, StandardInputToStandardOutput) {
  RunOptions options;
  options.input = "b\na\r\n\r\nc";
  const RunResult result = RunTolvenix({"s"}, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, Banner() + Progress + Lines({"", "a", "b", "c"}));
  EXPECT_EQ(result.err, "");
}

TEST(Sort, MissingFileIsError2AndCreatesNothing) {
  TempDir dir;
  const RunResult result = SortIn(dir, "missing.idx");
  EXPECT_EQ(result.exitCode, 2);
  // The progress line stands before the error, and the address is checked by its shape only: two
  // groups of four upper-case hexadecimal digits.
  EXPECT_TRUE(std::regex_match(result.out,
                               std::regex(Banner() + Progress + "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << result.out;
  EXPECT_EQ(result.err, "tolvenix: cannot open 'missing.idx' for reading: No such file or directory (error 2)\n");
  EXPECT_EQ(dir.Listing(), "");
}

TEST(Sort, ReadOnlyFileIsError5AndStaysAsItWas) {
  TempDir dir;
  chmod(dir.path.c_str(), 0777);  // a rename there would be allowed: the file's own bits must refuse
  const std::string content = "b\r\na\r\n";
  chmod(dir.Write("idx", content).c_str(), 0444);
  RunOptions options;
  // Root could write the file in spite of mode 0444, so the run needs an ordinary user.
  options.asNobody = true;
  const RunResult result = SortIn(dir, "idx", options);
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_NE(result.err.find("'idx'"), std::string::npos) << result.err;
  EXPECT_EQ(dir.Read("idx"), content);
  EXPECT_EQ(dir.Listing(), "idx\n");
}

TEST(Sort, WritePastTheFileSizeLimitIsError101AndChangesNothing) {
  TempDir dir;
  const std::string content = Lines(RandomLines(20000, 3));
  dir.Write("idx", content);
  RunOptions options;
  // 20000 lines of about 21.5 bytes with their ends make some 430000 bytes, so the limit is met
  // well before the sorted text is complete.
  options.fileSizeLimit = 100000;
  const RunResult result = SortIn(dir, "idx", options);
  EXPECT_EQ(result.exitCode, 101);
  EXPECT_EQ(dir.Read("idx"), content);
  EXPECT_EQ(dir.Listing(), "idx\n");
}

TEST(Sort, MemoryForTheLinesButNotForThreadsStillSorts) {
  if (AddressSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  TempDir dir;
  const std::vector<std::string> lines = RandomLines(300000, 4);
  dir.Write("idx", Lines(lines));
  RunOptions options;
  options.memoryLimit = 40 << 20;  // lines and views fit; a thread's stack and buffers hardly
  EXPECT_EQ(SortIn(dir, "idx", options).exitCode, 0);
  EXPECT_TRUE(dir.Read("idx") == Lines(Sorted(lines)));
}

// Large enough for threads to stage the lines for writing: without room for their buffers or stacks the lines
// are written straight from the arena.
TEST(Sort, MemoryForTheLinesButNotForStagingStillSorts) {
  if (AddressSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  const std::vector<std::string> lines = RandomLines(600000, 5);
  // The text is about 13 MB, and each limit leaves a different amount of room beside it; the
  // result must be the same at all three.
  for (const std::size_t limit : {std::size_t(60) << 20, std::size_t(72) << 20, std::size_t(96) << 20}) {
    SCOPED_TRACE(limit);
    TempDir dir;
    dir.Write("idx", Lines(lines));
    RunOptions options;
    options.memoryLimit = limit;
    EXPECT_EQ(SortIn(dir, "idx", options).exitCode, 0);
    EXPECT_TRUE(dir.Read("idx") == Lines(Sorted(lines)));
  }
}

TEST(Sort, SymbolicLinkStaysALinkAndItsTargetIsSorted) {
  TempDir dir;
  std::filesystem::create_directory(dir.PathOf("sub"));
  dir.Write("sub/real", "b\r\na\r\n");
  std::filesystem::create_symlink("sub/real", dir.PathOf("idx"));
  EXPECT_EQ(SortIn(dir, "idx").exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.PathOf("idx")));
  // The link's text must still be the relative path; a rename onto the link's own name would have
  // put a plain file there.
  EXPECT_EQ(std::filesystem::read_symlink(dir.PathOf("idx")), "sub/real");
  EXPECT_EQ(dir.Read("sub/real"), Lines({"a", "b"}));
  EXPECT_EQ(dir.Listing(), "idx\nsub\n");
  // The listing above shows only the top directory, so a file left beside the target has to be
  // looked for here.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.PathOf("sub")), {}), 1);
}

TEST(Sort, PermissionBitsAreKept) {
  // Root may write a file whatever its bits, and set every bit; the set-user-ID and set-group-ID bits of an
  // ordinary user's file are its own case.
  const std::vector<mode_t> modes = RunningAsRoot() ? std::vector<mode_t>{0600, 0640, 0604, 0755, 0444, 06750, 01644}
                                                    : std::vector<mode_t>{0600, 0640, 0604, 0755, 0644, 01644};
  for (const mode_t mode : modes) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::string path = dir.Write("idx", "b\r\na\r\n");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    // Kept to prove that a new file was made: bits on a file that was never replaced would prove
    // nothing.
    const ino_t before = InodeOf(path);
    EXPECT_EQ(SortIn(dir, "idx").exitCode, 0);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_NE(info.st_ino, before) << "not replaced";
    // The mask drops the file type and keeps the set-ID and sticky bits: 0100640 becomes 0640.
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(dir.Read("idx"), Lines({"a", "b"}));
  }
}

TEST(Sort, OwnerAndGroupAreKept) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root: the file belongs to another user";
  TempDir dir;
  const std::string path = dir.Write("idx", "b\r\na\r\n");
  ASSERT_EQ(chown(path.c_str(), Nobody, Nobody), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const ino_t before = InodeOf(path);
  EXPECT_EQ(SortIn(dir, "idx").exitCode, 0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // A file newly made by root would belong to root, so with a new inode the owner and group below
  // must have been carried over.
  EXPECT_NE(info.st_ino, before) << "not replaced";
  EXPECT_EQ(info.st_uid, Nobody);
  EXPECT_EQ(info.st_gid, Nobody);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Read("idx"), Lines({"a", "b"}));
}

TEST(Sort, HardLinksBothSeeTheSortedFile) {
  TempDir dir;
  dir.Write("idx", "b\r\na\r\n");
  std::filesystem::create_hard_link(dir.PathOf("idx"), dir.PathOf("other"));
  EXPECT_EQ(SortIn(dir, "idx").exitCode, 0);
  EXPECT_EQ(dir.Read("idx"), Lines({"a", "b"}));
  EXPECT_EQ(dir.Read("other"), Lines({"a", "b"}));
  // A rename would give "idx" a new inode and leave "other" with the unsorted bytes, so a file
  // with several links has to be rewritten in place.
  EXPECT_EQ(InodeOf(dir.PathOf("idx")), InodeOf(dir.PathOf("other")));
  EXPECT_EQ(dir.Listing(), "idx\nother\n");
}

// Where a new file can be made beside the old one, it replaces it; where not, the file is rewritten in place.
TEST(Sort, DirectoryRightsDecideBetweenReplacingAndRewriting) {
  const struct {
    mode_t directoryMode;
    bool replaced;
  } cases[] = {{0777, true}, {0333, true}, {0555, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directoryMode);
    // A rewrite in place keeps its recovery file in TMPDIR: one of the run's own, open to all as /tmp is.
    if (const std::string why = WhyNobodyCannotReachTempDirs(); !c.replaced && !why.empty()) {
      std::cout << "skipped a directory of mode " << std::oct << c.directoryMode << std::dec << ": " << why << "\n";
      continue;
    }
    TempDir dir, tmp;
    chmod(tmp.path.c_str(), 01777);
    const std::string path = dir.Write("idx", "b\r\na\r\n");
    // The run's user owns the file, so that only the directory's bits decide.
    if (RunningAsRoot()) {
      ASSERT_EQ(chown(path.c_str(), Nobody, Nobody), 0);
    }
    const ino_t before = InodeOf(path);
    chmod(dir.path.c_str(), c.directoryMode);
    RunOptions options;
    options.asNobody = true;
    options.environment = {"TMPDIR=" + tmp.path};
    EXPECT_EQ(SortIn(dir, "idx", options).exitCode, 0);
    chmod(dir.path.c_str(), 0700);
    EXPECT_EQ(InodeOf(path) != before, c.replaced);
    EXPECT_EQ(dir.Read("idx"), Lines({"a", "b"}));
    EXPECT_EQ(dir.Listing(), "idx\n");
    EXPECT_EQ(tmp.Listing(), "");
  }
}

TEST(Sort, BreakWhileWaitingForStandardInput) {
  Child child = Start({"s"});
  ASSERT_EQ(write(child.input, "b\na\n", 4), 4);
  // The input stays open after four bytes, so the program blocks for more; a signal sent before
  // that point would test its start instead.
  WaitUntilReading(child);
  kill(child.pid, SIGINT);
  const RunResult result = Finish(child);
  EXPECT_EQ(result.exitCode, 255);
  // Nothing of the two lines already sent may appear, as sorted output can only begin once the
  // input has ended.
  EXPECT_EQ(result.out, Banner() + Progress);
  EXPECT_EQ(result.err, "");
}

// Signals at moments spread over a whole sort of a large file (reading, sorting, writing, renaming): the file is
// then the old one or the sorted one, never a part of either, and no replacement file is left.
TEST(Sort, SignalsNeverLeaveAPartialFileOrAReplacement) {
  const std::vector<std::string> lines = RandomLines(200000, 5);
  const std::string original = Lines(lines), sorted = Lines(Sorted(lines));
  ExpectSignalsLeaveOldOrSorted(original, sorted, 10);
}

}  // namespace
