// Shows what holds where the index lies on a file system that changes a file or shows it otherwise: an overlay,
// which copies a file of its lower layer up at its first opening for writing, and FUSE through bindfs, which shows
// every file as the user it is told to, keeps no lock across its two paths to one file, and makes no file without a
// name. Each needs root and its file system, and skips, saying why, where it cannot have them.
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/FaultReport.h"
#include "tests/support/Mounts.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

const std::string Unsorted = "C.TXT       third\r\nA.TXT       first\r\nB.TXT       second\r\n";
const std::string Sorted = "A.TXT       first\r\nB.TXT       second\r\nC.TXT       third\r\n";

struct stat StatOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info;
}

bool HasBindfs() { return std::system("command -v bindfs >/dev/null 2>&1") == 0; }

// The source directory src/ of a TempDir mounted through bindfs at mnt/, in a namespace of the test's own.
struct Bound {
  TempDir dir;
  std::string source = dir.PathOf("src"), mounted = dir.PathOf("mnt");
  std::unique_ptr<PrivateMount> mount;
  RunOptions options;

  explicit Bound(const std::vector<std::string>& flags) {
    chmod(dir.path.c_str(), 0755);
    std::filesystem::create_directory(source);
    std::filesystem::create_directory(mounted);
    chmod(source.c_str(), 0777);
    std::vector<std::string> program = {"bindfs", "-f"};
    program.insert(program.end(), flags.begin(), flags.end());
    program.insert(program.end(), {source, mounted});
    mount = std::make_unique<PrivateMount>(mounted, "", "", program);
    options.directory = dir.path;
    options.mountNamespace = mount->namespace_;
  }
};

std::string WhyNot(bool bindfs) {
  if (!RunningAsRoot()) return "needs root: the file system is mounted in a namespace of the test's own";
  if (bindfs && !HasBindfs()) return "needs bindfs (apt-get install bindfs)";
  return "";
}

// The overlay's copy-up at the sort's opening of the file for writing gives the file another inode: it is the file
// the sort read and locked, not another program's, and the sort goes on. A hard link in the lower layer is a copy
// from then on; the lower layer is never written.
TEST(FileSystems, AnOverlaysCopyUpIsTheSameFile) {
  if (const std::string why = WhyNot(false); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  chmod(dir.path.c_str(), 0755);
  for (const char* part : {"lower", "upper", "work", "merged"}) std::filesystem::create_directory(dir.PathOf(part));
  const std::string lower = dir.Write("lower/F.IDX", Unsorted);
  std::filesystem::create_hard_link(lower, dir.PathOf("lower/LINK.IDX"));
  const PrivateMount overlay(
      dir.PathOf("merged"), "overlay",
      "lowerdir=" + dir.PathOf("lower") + ",upperdir=" + dir.PathOf("upper") + ",workdir=" + dir.PathOf("work"));
  if (!overlay.Mounted()) GTEST_SKIP() << "no overlay file system here";
  RunOptions options;
  options.directory = dir.PathOf("merged");
  options.mountNamespace = overlay.namespace_;
  const RunResult result = RunTolvenix({"s", "F.IDX"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadWholeFile(overlay.Seen("F.IDX")), Sorted);
  EXPECT_EQ(ReadWholeFile(overlay.Seen("LINK.IDX")), Unsorted);
  EXPECT_EQ(ReadWholeFile(lower), Unsorted);
}

// Through a mount that shows every file as nobody's, sort and create keep the index's inode, so that its real owner,
// group and mode stay; an update appends as always.
TEST(FileSystems, ThroughBindfsTheRealOwnerStays) {
  if (const std::string why = WhyNot(true); !why.empty()) GTEST_SKIP() << why;
  Bound bound({"--force-user=nobody", "--force-group=nogroup"});
  if (!bound.mount->Mounted()) GTEST_SKIP() << "bindfs could not mount (no FUSE here?)";
  const std::string index = bound.source + "/F.IDX";
  WriteWholeFile(index, Unsorted);
  ASSERT_EQ(chown(index.c_str(), 1234, 1234), 0);
  ASSERT_EQ(chmod(index.c_str(), 0640), 0);
  const ino_t inode = StatOf(index).st_ino;
  std::filesystem::create_directory(bound.dir.PathOf("names"));
  bound.dir.Write("names/D.TXT", "");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"s", "mnt/F.IDX"}, {"u", "mnt/F.IDX", "names/"}, {"i", "mnt/F.IDX", "names/"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult result = RunTolvenix(args, bound.options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const struct stat after = StatOf(index);
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 1234u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_ino, inode);
  }
  EXPECT_EQ(ReadWholeFile(index), "D.TXT       \r\n");
  EXPECT_EQ(ReadWholeFile(index + "~"), Sorted + "D.TXT       \r\n");
}

// A work file that a kill leaves on a mount that shows it as another user's is the tool's by its tag all the same,
// and the next run on the index removes it; nothing of it is ever listed.
TEST(FileSystems, ThroughBindfsALeftoverIsRemoved) {
  if (const std::string why = WhyNot(true); !why.empty()) GTEST_SKIP() << why;
  Bound bound({"--force-user=nobody", "--force-group=nogroup"});
  if (!bound.mount->Mounted()) GTEST_SKIP() << "bindfs could not mount (no FUSE here?)";
  std::string old;
  for (int i = 20000; i > 0; --i) old += "LINE" + std::to_string(i) + "\r\n";
  const std::string index = bound.source + "/BIG.IDX";
  WriteWholeFile(index, old);
  const std::string report = bound.dir.PathOf("report");
  RunOptions traced = bound.options;
  traced.environment = {"LD_PRELOAD=" FAULT_SHIM, "TOLVENIX_FAULT_REPORT=" + report};
  ASSERT_EQ(RunTolvenix({"s", "mnt/BIG.IDX"}, traced).exitCode, 0);
  // Killed at its first write of the new file, which has a name of the tool's there.
  unsigned long killAt = 0;
  const std::vector<Call> trace = ReadFaultReport(report).trace;
  for (unsigned long call = 1; call <= trace.size() && killAt == 0; ++call) {
    if (trace[call - 1].name == "write" && trace[call - 1].target.find("tolvenix-new.") != std::string::npos) {
      killAt = call;
    }
  }
  ASSERT_GT(killAt, 0u) << "the new file had no name of the tool's: the mount makes files without a name?";
  WriteWholeFile(index, old);
  RunOptions killed = traced;
  killed.environment.push_back("TOLVENIX_FAULTS=" + std::to_string(killAt) + "=SIGKILL");
  EXPECT_EQ(RunTolvenix({"s", "mnt/BIG.IDX"}, killed).signal, SIGKILL);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(bound.source)) left.push_back(entry.path().filename());
  ASSERT_EQ(left.size(), 2u) << "the kill left no work file";
  const RunResult next = RunTolvenix({"u", "mnt/BIG.IDX", "mnt/"}, bound.options);
  EXPECT_EQ(next.exitCode, 0) << next.err;
  for (const auto& name : left) {
    if (name != "BIG.IDX") {
      EXPECT_FALSE(std::filesystem::exists(bound.source + "/" + name)) << name;
    }
  }
  EXPECT_EQ(ReadWholeFile(index), old + "BIG.IDX     \r\n");
}

// Two paths to one index (the mount and its source) hold no lock between them: two updates at once that list the
// same names may both append. Whatever the timing, the index's own text stays, and a name stands twice only where
// a run said it may.
TEST(FileSystems, TwoPathsToOneIndexNeverListANameTwiceUnsaid) {
  if (const std::string why = WhyNot(true); !why.empty()) GTEST_SKIP() << why;
  Bound bound({});
  if (!bound.mount->Mounted()) GTEST_SKIP() << "bindfs could not mount (no FUSE here?)";
  std::filesystem::create_directory(bound.dir.PathOf("names"));
  for (int i = 0; i < 3000; ++i) bound.dir.Write("names/N" + std::to_string(i) + ".TXT", "");
  const std::string old = "OLD.TXT     my own words\r\n";
  int saidTwice = 0, twice = 0;
  for (int round = 0; round < 20; ++round) {
    WriteWholeFile(bound.source + "/F.IDX", old);
    Child one = Start({"u", "mnt/F.IDX", "names/"}, bound.options);
    Child other = Start({"u", "src/F.IDX", "names/"}, bound.options);
    const RunResult first = Finish(one), second = Finish(other);
    bool said = false;
    for (const RunResult* result : {&first, &second}) {
      EXPECT_TRUE(result->exitCode == 0 || result->exitCode == 116) << result->exitCode << " " << result->err;
      said |= result->err.find("it may now list names twice") != std::string::npos;
    }
    const std::string index = ReadWholeFile(bound.source + "/F.IDX");
    EXPECT_TRUE(index.starts_with(old));
    std::map<std::string, int> count;
    for (const auto& line : SplitLines(index)) ++count[line];
    bool doubled = false;
    for (const auto& [line, n] : count) doubled |= n > 1;
    EXPECT_TRUE(!doubled || said) << "round " << round << ": a name stands twice, and no run said it may";
    twice += doubled;
    saidTwice += said;
  }
  std::cout << "20 rounds: " << twice << " with a name twice, " << saidTwice << " where a run said it may\n";
}

}  // namespace
