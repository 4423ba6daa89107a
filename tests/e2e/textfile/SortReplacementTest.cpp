// Shows that the file a sort puts in the old one's place keeps everything the old one had (every mode bit, the
// owner, ACLs and extended attributes), that where it could not the file is rewritten in place instead, that a
// kill leaves no copy, and that no other user can redirect a sort by root to a file of root's.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "tests/support/Lines.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

RunResult SortAs(const TempDir& dir, const std::string& name, bool asNobody) {
  RunOptions options = In(dir);
  options.asNobody = asNobody;
  return RunTolvenix({"s", name}, options);
}

// A file of the run's user (nobody when the tests run as root, a user whom the kernel holds to the rules), in a
// directory that user may write.
std::string RunnersFile(const TempDir& dir, const std::string& content, mode_t mode) {
  chmod(dir.path.c_str(), 0777);
  const std::string path = dir.Write("idx", content);
  if (RunningAsRoot()) {
    EXPECT_EQ(chown(path.c_str(), Nobody, NoGroup), 0);
  }
  EXPECT_EQ(chmod(path.c_str(), mode), 0);
  return path;
}

TEST(SortReplacement, SetUserAndGroupIdBitsAreKeptForAnOrdinaryUser) {
  for (const mode_t mode : {04755, 02755, 06750, 01644}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::string path = RunnersFile(dir, "b\r\na\r\n", mode);
    const ino_t before = StatOf(path).st_ino;
    const RunResult result = SortAs(dir, "idx", true);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const struct stat after = StatOf(path);
    EXPECT_NE(after.st_ino, before) << "not replaced";
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(dir.Read("idx"), Lines({"a", "b"}));
  }
}

// An access ACL in the kernel's form: the owner rw-, user 4242 rw-, the owning group r--, the mask rw-, others
// none. The mask is the file's group bits (0660), wider than the owning group's own r--.
std::string AccessAcl() {
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 6, 4242}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}};
  std::string acl(4, '\0');
  acl[0] = 2;  // version
  for (const Entry& entry : entries) acl.append(reinterpret_cast<const char*>(&entry), sizeof entry);
  return acl;
}

std::string AttributeOf(const std::string& path, const char* name) {
  char value[256];
  const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? std::string() : std::string(value, std::size_t(size));
}

TEST(SortReplacement, AnAclAndAUserAttributeAreKept) {
  TempDir dir;
  const std::string path = RunnersFile(dir, "b\r\na\r\n", 0640);
  const std::string acl = AccessAcl();
  if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
      setxattr(path.c_str(), "user.note", "my words", 8, 0) != 0) {
    GTEST_SKIP() << "the file system of " << dir.path << " keeps no ACLs or user attributes: " << strerror(errno);
  }
  const struct stat before = StatOf(path);
  ASSERT_EQ(before.st_mode & 07777, 0660u) << "the mask is the group bits";
  const RunResult result = SortAs(dir, "idx", true);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const struct stat after = StatOf(path);
  EXPECT_NE(after.st_ino, before.st_ino) << "not replaced";
  EXPECT_EQ(after.st_mode & 07777, 0660u);
  EXPECT_EQ(AttributeOf(path, "system.posix_acl_access"), acl);
  EXPECT_EQ(AttributeOf(path, "user.note"), "my words");
  EXPECT_EQ(dir.Read("idx"), Lines({"a", "b"}));
}

// The new file is made in the directory, whose default ACL it would take: a file without an ACL keeps none.
TEST(SortReplacement, ADirectorysDefaultAclIsNotGivenToAFileWithoutOne) {
  TempDir dir;
  const std::string path = RunnersFile(dir, "b\r\na\r\n", 0644);
  const std::string acl = AccessAcl();
  if (setxattr(dir.path.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system of " << dir.path << " keeps no ACLs: " << strerror(errno);
  }
  const RunResult result = SortAs(dir, "idx", true);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(AttributeOf(path, "system.posix_acl_access"), "");
  EXPECT_EQ(StatOf(path).st_mode & 07777, 0644u);
  EXPECT_EQ(dir.Read("idx"), Lines({"a", "b"}));
}

// Another user's file that this user may write: a new file would belong to this user, and in a sticky directory
// the rename is refused besides. The file is rewritten in place, and keeps its owner.
TEST(SortReplacement, AnotherUsersWritableFileIsRewrittenInPlaceWithItsOwner) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root: the file must belong to another user than the run's";
  for (const mode_t directoryMode : {01777, 0775}) {
    SCOPED_TRACE(directoryMode);
    TempDir dir;
    ASSERT_EQ(chown(dir.path.c_str(), 0, NoGroup), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), directoryMode), 0);
    const std::string path = dir.Write("idx", "b\r\na\r\n");
    ASSERT_EQ(chown(path.c_str(), 0, NoGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
    const ino_t before = StatOf(path).st_ino;
    const RunResult result = SortAs(dir, "idx", true);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_ino, before) << "replaced by a file of the runner's";
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, NoGroup);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(dir.Read("idx"), Lines({"a", "b"}));
    EXPECT_EQ(dir.Listing(), "idx\n");
  }
}

// A kill at any moment of a sort leaves the old file or the sorted one, and no copy beside it: the new file has a
// name only in the instant between its link and its rename, and what a kill leaves then, the next run removes.
TEST(SortReplacement, AKillLeavesNoCopyBehind) {
  std::string original;
  for (int i = 200000; i > 0; --i) original += "LINE" + std::to_string(i) + " of a file\r\n";
  const std::string sorted = Lines(Sorted(SplitLines(original)));
  for (int tenth = 0; tenth <= 10; ++tenth) {
    SCOPED_TRACE(std::to_string(tenth) + " tenths of 80 ms");
    TempDir dir;
    dir.Write("idx", original);
    RunOptions options = In(dir);
    Child child = Start({"s", "idx"}, options);
    WaitUntilCatching(child, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(8 * tenth));
    kill(child.pid, SIGKILL);
    Finish(child);
    const std::string listing = dir.Listing();
    // The new file has a name only in the instant before its rename: a kill there leaves it, tag and all.
    EXPECT_TRUE(listing == "idx\n" ||
                std::regex_match(listing, std::regex(R"(\.idx\.tolvenix-new\.[0-9a-f]{16}\S*\nidx\n)")))
        << listing;
    const std::string text = dir.Read("idx");
    EXPECT_TRUE(text == original || text == sorted);
    const RunResult next = RunTolvenix({"s", "idx"}, options);
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(dir.Listing(), "idx\n");
    EXPECT_EQ(dir.Read("idx"), sorted);
  }
}

// Makes the directories of names one inside the other under parent, by handles, and returns the deepest.
int MakeDeepDirectories(int parent, const std::vector<std::string>& names) {
  int at = dup(parent);
  for (const auto& name : names) {
    EXPECT_EQ(mkdirat(at, name.c_str(), 0755), 0) << strerror(errno);
    const int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(at);
    at = next;
  }
  return at;
}

// Removes what lies in directory by handles, since its paths are too long for the usual calls.
void RemoveContents(int directory) {
  DIR* listing = fdopendir(dup(directory));
  for (dirent* entry; (entry = readdir(listing)) != nullptr;) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR) {
      const int inner = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY);
      RemoveContents(inner);
      close(inner);
      unlinkat(directory, name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(directory, name.c_str(), 0);
    }
  }
  closedir(listing);
}

// The absolute path of the file is longer than PATH_MAX; the names the run uses are not.
TEST(SortReplacement, WorksWhereTheAbsolutePathIsLongerThanPathMax) {
  TempDir dir;
  const std::string segment(200, 'd');
  const std::vector<std::string> outer(12, segment), inner(12, segment);
  const int base = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  const int middle = MakeDeepDirectories(base, outer);
  const int deepest = MakeDeepDirectories(middle, inner);
  const int file = openat(deepest, "F.IDX", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(file, "b\r\na\r\n", 6), 6);
  close(file);
  std::string middlePath = dir.path, innerPath;
  for (const auto& name : outer) middlePath += "/" + name;
  for (const auto& name : inner) innerPath += name + "/";
  ASSERT_GT(middlePath.size() + innerPath.size(), std::size_t(PATH_MAX));
  RunOptions options;
  options.directory = middlePath;
  const RunResult result = RunTolvenix({"s", innerPath + "F.IDX"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  char sorted[16] = {};
  const int reread = openat(deepest, "F.IDX", O_RDONLY);
  EXPECT_EQ(read(reread, sorted, sizeof sorted), 6);
  close(reread);
  EXPECT_EQ(std::string(sorted), "a\r\nb\r\n");
  RemoveContents(middle);
  for (const int handle : {base, middle, deepest}) close(handle);
}

// Root sorts att/sub/F.IDX while the user who owns att/ keeps swapping att/sub with a symbolic link to a
// directory of root's, which holds a file of the same name: that file is never given the other user's text, owner
// or mode, whatever moment the swap meets.
TEST(SortReplacement, AnotherUserSwappingADirectoryCannotRedirectRootsSort) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root: the sort must be privileged and the swapper another user";
  TempDir dir;
  chmod(dir.path.c_str(), 0755);
  const std::string att = dir.PathOf("att"), rootsDirectory = dir.PathOf("roots");
  std::filesystem::create_directories(att + "/sub");
  std::filesystem::create_directory(rootsDirectory);
  const std::string rootsFile = rootsDirectory + "/F.IDX";
  WriteWholeFile(rootsFile, "a\r\nb\r\n");  // already in order: a sort of root's own file changes no byte
  chmod(rootsFile.c_str(), 0600);
  WriteWholeFile(att + "/sub/F.IDX", "z\r\ny\r\n");
  std::filesystem::create_symlink(rootsDirectory, att + "/link");
  for (const std::string& path : {att, att + "/sub", att + "/sub/F.IDX"})
    ASSERT_EQ(lchown(path.c_str(), Nobody, NoGroup), 0);
  ASSERT_EQ(lchown((att + "/link").c_str(), Nobody, NoGroup), 0);
  chmod((att + "/sub/F.IDX").c_str(), 0666);
  const pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    if (setgid(NoGroup) != 0 || setuid(Nobody) != 0) _exit(126);
    const std::string sub = att + "/sub", link = att + "/link";
    for (;;) renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  }
  int replaced = 0, refused = 0;
  for (int attempt = 0; attempt < 300; ++attempt) {
    const RunResult result = SortAs(dir, "att/sub/F.IDX", false);
    (result.exitCode == 0 ? replaced : refused) += 1;
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  const struct stat info = StatOf(rootsFile);
  EXPECT_EQ(ReadWholeFile(rootsFile), "a\r\nb\r\n");
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rootsDirectory), {}), 1) << "a file left beside";
  std::cout << replaced << " sorts ended normally, " << refused << " were refused\n";
}

}  // namespace
