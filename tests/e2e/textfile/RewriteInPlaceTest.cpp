// Shows that where a sort must rewrite the index in place (a hard-linked index, a bind-mounted file, another
// user's file in a sticky directory, an index in a directory its user may not write), no interruption cuts it: a
// break, SIGTERM, SIGHUP or SIGKILL at any moment, a full disk or a file size limit leave the old text or the
// sorted one, and after one more run, the old text or the sorted one with nothing of the tool's left behind.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/support/Mounts.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

enum class Situation { HardLink, ReadOnlyDirectory, StickyOtherUsersFile, BindMountedFile };

const char* NameOf(Situation situation) {
  switch (situation) {
    case Situation::HardLink: return "a hard-linked index";
    case Situation::ReadOnlyDirectory: return "an index in a directory its user may not write";
    case Situation::StickyOtherUsersFile: return "another user's file in a sticky directory";
    case Situation::BindMountedFile: return "a bind-mounted file";
  }
  return "";
}

bool NeedsRoot(Situation situation) {
  return situation == Situation::StickyOtherUsersFile || situation == Situation::BindMountedFile;
}

// Why the situation cannot be set up here, or empty: root's, another user's runs, a mount namespace of the run's own.
std::string WhyNot(Situation situation) {
  if (NeedsRoot(situation) && !RunningAsRoot()) return "needs root";
  // As root, the runs of these two are nobody's, with a TMPDIR of their own among the test's files.
  if (situation == Situation::ReadOnlyDirectory || situation == Situation::StickyOtherUsersFile) {
    return WhyNobodyCannotReachTempDirs();
  }
  if (situation == Situation::BindMountedFile) return WhyNoMountNamespace();
  return "";
}

// Lines that end with LF alone, in reverse: the sorted text is longer by a CR a line, so that the rewrite must
// make the file grow.
std::string OldText(int count) {
  std::string text;
  for (int i = count; i > 0; --i) text += "LINE" + std::to_string(i) + " with a description\n";
  return text;
}

std::string SortedText(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("LINE" + std::to_string(i) + " with a description");
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// One situation set up in a temporary directory: where the index is, who runs the sort, and where its recovery
// file would go (TMPDIR of the run's own, so that what a run leaves there is seen).
struct InPlaceCase {
  TempDir dir;
  Situation situation;
  std::string index;  // the file whose text the test checks (for a bind mount, the mounted file)
  RunOptions options;

  explicit InPlaceCase(Situation s) : situation(s) {
    chmod(dir.path.c_str(), 0755);
    std::filesystem::create_directory(dir.PathOf("work"));
    std::filesystem::create_directory(dir.PathOf("tmp"));
    chmod(dir.PathOf("tmp").c_str(), 01777);
    std::filesystem::create_directory(dir.PathOf("empty"));
    options.directory = dir.PathOf("work");
    options.environment = {"TMPDIR=" + dir.PathOf("tmp")};
    index = dir.PathOf("work/F.IDX");
  }

  void Reset(const std::string& text) {
    const std::string work = dir.PathOf("work");
    chmod(work.c_str(), 0755);
    for (const auto& entry : std::filesystem::directory_iterator(work)) std::filesystem::remove(entry.path());
    for (const auto& entry : std::filesystem::directory_iterator(dir.PathOf("tmp"))) {
      std::filesystem::remove(entry.path());
    }
    switch (situation) {
      case Situation::HardLink:
        WriteWholeFile(index, text);
        std::filesystem::create_hard_link(index, work + "/BACKUP.IDX");
        break;
      case Situation::ReadOnlyDirectory:
        WriteWholeFile(index, text);
        if (RunningAsRoot()) {
          EXPECT_EQ(chown(index.c_str(), Nobody, NoGroup), 0);
          options.asNobody = true;
        }
        chmod(work.c_str(), 0555);
        break;
      case Situation::StickyOtherUsersFile:
        WriteWholeFile(index, text);
        EXPECT_EQ(chmod(index.c_str(), 0666), 0);
        EXPECT_EQ(chmod(work.c_str(), 01777), 0);
        options.asNobody = true;
        break;
      case Situation::BindMountedFile:
        // The name the run uses is a mount point: the text is in the file mounted on it.
        index = dir.PathOf("mounted.IDX");
        WriteWholeFile(index, text);
        WriteWholeFile(work + "/F.IDX", "");
        options.bindSource = index;
        options.bindTarget = work + "/F.IDX";
        break;
    }
  }

  // What is in the index's directory and in TMPDIR beside the index and what the situation made.
  std::string Left() const {
    std::string left;
    for (const char* where : {"work", "tmp"}) {
      for (const auto& entry : std::filesystem::directory_iterator(dir.PathOf(where))) {
        const std::string name = entry.path().filename();
        if (name != "F.IDX" && name != "BACKUP.IDX") left += std::string(where) + "/" + name + " ";
      }
    }
    return left;
  }
};

// The signal a run dies by, or 0 for one that ended by itself with exit status exit.
bool EndedAsSignalled(const RunResult& result, int signal) {
  if (result.exitCode == 0) return true;  // the signal came after the work was done, or while it was held
  if (signal == SIGINT) return result.exitCode == 255;
  return result.signal == signal;
}

TEST(RewriteInPlace, NoSignalAtAnyMomentCutsTheIndex) {
  constexpr int LineCount = 40000;
  constexpr int MomentsEach = 8;
  const std::string old = OldText(LineCount), sorted = SortedText(LineCount);
  std::mt19937 random(20261225);
  for (const Situation situation : {Situation::HardLink, Situation::ReadOnlyDirectory, Situation::StickyOtherUsersFile,
                                    Situation::BindMountedFile}) {
    SCOPED_TRACE(NameOf(situation));
    if (const std::string why = WhyNot(situation); !why.empty()) {
      std::cout << "skipped " << NameOf(situation) << ": " << why << "\n";
      continue;
    }
    InPlaceCase setup(situation);
    setup.Reset(old);
    const ino_t inode = [&] {
      struct stat info {};
      stat(setup.index.c_str(), &info);
      return info.st_ino;
    }();
    const auto began = std::chrono::steady_clock::now();
    const RunResult clean = RunTolvenix({"s", "F.IDX"}, setup.options);
    const auto duration = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    ASSERT_EQ(ReadWholeFile(setup.index), sorted);
    struct stat after {};
    stat(setup.index.c_str(), &after);
    ASSERT_EQ(after.st_ino, inode) << "the sort did not rewrite in place";
    ASSERT_EQ(setup.Left(), "");
    int oldLeft = 0, sortedLeft = 0, recovered = 0;
    for (const int signal : {SIGKILL, SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(strsignal(signal));
      for (int moment = 0; moment < MomentsEach; ++moment) {
        setup.Reset(old);
        Child child = Start({"s", "F.IDX"}, setup.options);
        WaitUntilCatching(child, SIGINT);
        std::uniform_int_distribution<long long> at(0, std::chrono::nanoseconds(duration).count() * 5 / 4);
        std::this_thread::sleep_for(std::chrono::nanoseconds(at(random)));
        kill(child.pid, signal);
        const RunResult result = Finish(child);
        EXPECT_TRUE(EndedAsSignalled(result, signal)) << result.exitCode << " " << result.signal << " " << result.err;
        const std::string text = ReadWholeFile(setup.index);
        const std::string left = setup.Left();
        const bool whole = text == old || text == sorted;
        // Only a kill, which nothing can clean up after, leaves something: the recovery file, or the new file under
        // its name for the moment between its naming and its rename; one file at the most.
        const bool killed = signal == SIGKILL && left.find(' ') == left.size() - 1;
        const bool recovery = killed && left.find("tolvenix-recovery.") != std::string::npos;
        const bool named = killed && left.find(".F.IDX.tolvenix-new") != std::string::npos;
        EXPECT_TRUE(whole || recovery) << "the index is cut (" << text.size() << " bytes) and nothing can mend it";
        EXPECT_TRUE(left.empty() || recovery || named) << "left " << left;
        // One more run of any command: an update that lists nothing new.
        const RunResult next = RunTolvenix({"u", "F.IDX", setup.dir.PathOf("empty/")}, setup.options);
        EXPECT_EQ(next.exitCode, 0) << next.err;
        const std::string mended = ReadWholeFile(setup.index);
        EXPECT_TRUE(mended == old || mended == sorted) << "after one more run, " << mended.size() << " bytes";
        EXPECT_EQ(setup.Left(), "");
        oldLeft += mended == old;
        sortedLeft += mended == sorted;
        recovered += next.err.find("finished the interrupted rewrite") != std::string::npos;
      }
    }
    std::cout << NameOf(situation) << ": " << oldLeft << " old, " << sortedLeft << " sorted (" << recovered
              << " finished from a recovery file)\n";
  }
}

// A limit that the new text would pass, or a disk that has no room for it: error 101 before anything changes.
TEST(RewriteInPlace, AFileSizeLimitOrAFullDiskChangesNothing) {
  constexpr int LineCount = 20000;
  const std::string old = OldText(LineCount);
  for (const Situation situation : {Situation::HardLink, Situation::ReadOnlyDirectory, Situation::StickyOtherUsersFile,
                                    Situation::BindMountedFile}) {
    SCOPED_TRACE(NameOf(situation));
    if (const std::string why = WhyNot(situation); !why.empty()) {
      std::cout << "skipped " << NameOf(situation) << ": " << why << "\n";
      continue;
    }
    InPlaceCase setup(situation);
    setup.Reset(old);
    RunOptions limited = setup.options;
    limited.fileSizeLimit = (long long)old.size() + 100;
    const RunResult result = RunTolvenix({"s", "F.IDX"}, limited);
    EXPECT_EQ(result.exitCode, 101) << result.err;
    EXPECT_EQ(ReadWholeFile(setup.index), old);
    EXPECT_EQ(setup.Left(), "");
  }
  if (!RunningAsRoot()) GTEST_SKIP() << "the full disk needs root: a tmpfs of its own in a mount namespace";
  if (const std::string why = WhyNoMountNamespace(); !why.empty()) GTEST_SKIP() << "the full disk needs " << why;
  // Room for the index and its new text, but not for what the index must grow by.
  TempDir dir;
  chmod(dir.path.c_str(), 0755);
  const std::string sorted = SortedText(LineCount);
  const PrivateMount disk = PrivateTmpfs(dir.path, (long long)(old.size() + sorted.size() + 64 + LineCount / 2));
  ASSERT_TRUE(disk.Mounted());
  WriteWholeFile(disk.Seen("F.IDX"), old);
  std::filesystem::create_hard_link(disk.Seen("F.IDX"), disk.Seen("BACKUP.IDX"));
  RunOptions options;
  options.directory = dir.path;
  options.mountNamespace = disk.namespace_;
  const RunResult result = RunTolvenix({"s", "F.IDX"}, options);
  EXPECT_EQ(result.exitCode, 101) << result.err;
  EXPECT_EQ(ReadWholeFile(disk.Seen("F.IDX")), old);
  std::string left;
  for (const auto& entry : std::filesystem::directory_iterator(disk.Seen("")))
    left += entry.path().filename().string() + " ";
  EXPECT_TRUE(left == "F.IDX BACKUP.IDX " || left == "BACKUP.IDX F.IDX ") << left;
}

}  // namespace

namespace {

// An index rewritten in place with an empty new text (a create that lists nothing over a hard-linked index): the
// system reserves no empty range, and nothing needs reserving (this was error 22).
TEST(RewriteInPlace, AnEmptyNewTextIsWrittenInPlaceToo) {
  TempDir dir;
  const std::string index = dir.Write("F.IDX", "OLD.TXT     \r\n");
  std::filesystem::create_hard_link(index, dir.PathOf("LINK.IDX"));
  const RunResult result = RunTolvenix({"i", "F.IDX", "/nonexistent/"}, In(dir));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(dir.Read("F.IDX"), "");
  EXPECT_EQ(dir.Read("LINK.IDX"), "");
  EXPECT_EQ(dir.Listing(), "F.IDX\nLINK.IDX\n");
}

}  // namespace
