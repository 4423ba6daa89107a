// Shows that a recovery file changes an index's text only where its maker could have written the index anyway, only
// for the very file and text it was made for, and never a mode, an owner or another file: recovery files planted by
// another user, forged for another file at the index's device and inode, left by a real kill and then met by a hand
// edit, or not regular files at all. And that a leftover of a killed run is removed only where it is provably the
// tool's: named with the tag of that index and user, one name, this user's.
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <linux/falloc.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/FaultReport.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"
#include "workfiles/RecoveryFile.h"
#include "workfiles/WorkFileNames.h"

namespace {

const std::string Old = "B.TXT       second\r\nA.TXT       first\r\n";

// What another program, or another user, leaves as a recovery file of the index at path: text that claims to be
// the index's new text, sealed with the index's identity and origin. sealedOld is the old text it claims (the index's
// own, unless it forges another) and origin its origin (the index's own, unless given).
void Forge(const std::string& path, const std::string& index, const std::string& text, const std::string& sealedOld,
           const FileOrigin* origin = nullptr) {
  WriteWholeFile(path, text);
  WriteWholeFile(path + ".old", sealedOld);
  const int file = open(path.c_str(), O_RDWR);
  const int before = open((path + ".old").c_str(), O_RDONLY);
  const int target = open(index.c_str(), O_RDONLY);
  struct stat info {};
  fstat(target, &info);
  RecoveryTrailer trailer;
  trailer.index = IdentityOf(info);
  trailer.origin = origin != nullptr ? *origin : OriginOf(target);
  trailer.oldLength = sealedOld.size();
  trailer.newLength = text.size();
  std::vector<char> buffer(64 * 1024);
  EXPECT_EQ(SealRecovery(file, before, trailer, CopyBuffer{buffer.data(), buffer.size()}).number, 0u);
  close(target);
  close(before);
  close(file);
  std::filesystem::remove(path + ".old");
}

FileIdentity IdentityOfPath(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return IdentityOf(info);
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// An index in work/, TMPDIR in tmp/ (open to all, as /tmp), and an empty directory to update from.
struct Place {
  TempDir dir;
  std::string index = dir.PathOf("work/F.IDX");
  RunOptions options;

  Place() {
    chmod(dir.path.c_str(), 0755);
    std::filesystem::create_directory(dir.PathOf("work"));
    std::filesystem::create_directory(dir.PathOf("tmp"));
    std::filesystem::create_directory(dir.PathOf("empty"));
    chmod(dir.PathOf("tmp").c_str(), 01777);
    WriteWholeFile(index, Old);
    options.directory = dir.PathOf("work");
    options.environment = {"TMPDIR=" + dir.PathOf("tmp")};
  }

  // Where a run of user's looks for a recovery file of the index: beside it, or in TMPDIR.
  std::string RecoveryPath(bool beside, unsigned user) const {
    const FileIdentity identity = IdentityOfPath(index);
    return beside ? dir.PathOf("work/" + NameBeside(WorkKind::Recovery, "F.IDX", identity, user))
                  : dir.PathOf("tmp/" + NameInTemporary(WorkKind::Recovery, identity, user));
  }

  // The empty directory by a path from the index's: a run as nobody reaches it where the test's TMPDIR is private.
  RunResult Update() const { return RunTolvenix({"u", "F.IDX", "../empty/"}, options); }
};

// Another user's recovery file, with a text of theirs: taken only for an index that they may write anyway, and then
// its text alone. Root's index, planted by nobody, run by root; nobody's index, planted by root or by a third user,
// run by nobody.
TEST(RecoveryTrust, APlantedRecoveryFileGivesNoMoreThanItsMakerMayDo) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root: the recovery files must belong to other users";
  const std::string planted = "a text of another user's\r\n";
  // The maker's group is its own, but where it is the index's: a member of the group the index lets write it.
  const struct {
    uid_t indexOwner, maker;
    gid_t makersGroup;
    mode_t mode;
    bool taken;
  } cases[] = {
      {0, Nobody, NoGroup, 0600, false},  {0, Nobody, NoGroup, 0644, false}, {0, Nobody, NoGroup, 0664, false},
      {0, Nobody, 0, 0664, true},         {0, Nobody, 0, 0644, false},       {0, Nobody, NoGroup, 0666, true},
      {0, Nobody, NoGroup, 0777, true},   {Nobody, 0, 0, 0600, true},        {Nobody, 12345, 12345, 0600, false},
      {Nobody, 12345, 12345, 0666, true},
  };
  for (const auto& c : cases) {
    for (const bool beside : {true, false}) {
      SCOPED_TRACE("index of " + std::to_string(c.indexOwner) + " with mode " + std::to_string(c.mode) +
                   ", recovery file of " + std::to_string(c.maker) + ":" + std::to_string(c.makersGroup) +
                   (beside ? " beside it" : " in TMPDIR"));
      // A run as nobody looks in a TMPDIR among the test's files.
      if (const std::string why = WhyNobodyCannotReachTempDirs(); c.indexOwner == Nobody && !beside && !why.empty()) {
        std::cout << "skipped a recovery file in TMPDIR for nobody's index: " << why << "\n";
        continue;
      }
      Place place;
      ASSERT_EQ(chown(place.index.c_str(), c.indexOwner, c.indexOwner == 0 ? 0 : NoGroup), 0);
      ASSERT_EQ(chmod(place.index.c_str(), c.mode), 0);
      place.options.asNobody = c.indexOwner == Nobody;
      if (place.options.asNobody) chown(place.dir.PathOf("work").c_str(), Nobody, NoGroup);
      const std::string recovery = place.RecoveryPath(beside, c.indexOwner);
      Forge(recovery, place.index, planted, Old);
      ASSERT_EQ(chown(recovery.c_str(), c.maker, c.makersGroup), 0);
      // The bits a maker would most like to see: they are no part of a recovery file.
      ASSERT_EQ(chmod(recovery.c_str(), 04777), 0);
      const RunResult result = place.Update();
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(ReadWholeFile(place.index), c.taken ? planted : Old);
      EXPECT_EQ(ModeOf(place.index), c.mode);
      // Another user's file in TMPDIR, which is sticky, is theirs to remove: it stays, and a word says so.
      const bool removable = beside || c.maker == c.indexOwner || c.indexOwner == 0;
      EXPECT_EQ(std::filesystem::exists(recovery), !(c.taken && removable));
      const std::string finished = "tolvenix: finished the interrupted rewrite of 'F.IDX'";
      EXPECT_EQ(result.err, !c.taken    ? ""
                            : removable ? finished + "\n"
                                        : finished + "; its recovery file '" + recovery + "' is user " +
                                              std::to_string(c.maker) + "'s and stays\n");
      if (c.taken && !removable) {
        const RunResult again = place.Update();
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(again.err, "") << "a text that is in already is not copied again";
        // Once the index changes, the file that stays no longer fits it: passed over, never a stop.
        WriteWholeFile(place.index, planted + "MORE.TXT    \r\n");
        const RunResult changed = place.Update();
        EXPECT_EQ(changed.exitCode, 0) << changed.err;
        EXPECT_EQ(changed.err, "tolvenix: passed over the recovery file '" + recovery + "', which is user " +
                                   std::to_string(c.maker) + "'s and does not fit 'F.IDX' as it is now\n");
      }
    }
  }
}

// A recovery file of this user's that was made for another file or another text at the index's device and inode:
// nothing changes, and the run stops with error 116, naming both files.
TEST(RecoveryTrust, ARecoveryFileForAnotherFileOrTextChangesNothing) {
  const std::string sorted = "A.TXT       first\r\nB.TXT       second\r\n";
  enum class Origin { Own, BornLater, AnotherFiles };
  const struct {
    const char* what;
    std::string sealedOld;
    Origin origin;
  } cases[] = {
      {"made from another text of the same length", "B.TXT       secnod\r\nA.TXT       first\r\n", Origin::Own},
      {"made from another text", "OTHER.TXT\r\n", Origin::Own},
      {"made for a file born a nanosecond apart at the same device and inode", Old, Origin::BornLater},
      {"made for another file, since removed, at the same device and inode", Old, Origin::AnotherFiles},
  };
  for (const auto& c : cases) {
    for (const bool beside : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (beside ? ", beside the index" : ", in TMPDIR"));
      Place place;
      FileOrigin origin;
      {
        const std::string other = place.dir.PathOf(c.origin == Origin::AnotherFiles ? "work/GONE.IDX" : "work/F.IDX");
        WriteWholeFile(other, Old);
        const int handle = open(other.c_str(), O_RDONLY);
        origin = OriginOf(handle);
        close(handle);
        if (c.origin == Origin::AnotherFiles) std::filesystem::remove(other);
        if (c.origin == Origin::BornLater) origin.birthNanoseconds = (origin.birthNanoseconds + 1) % 1000000000;
        if (!origin.birthKnown && !origin.generationKnown && c.origin != Origin::Own) {
          GTEST_SKIP() << "the file system keeps neither birth times nor generations: nothing tells two files apart";
        }
      }
      const std::string recovery = place.RecoveryPath(beside, geteuid());
      Forge(recovery, place.index, sorted, c.sealedOld, &origin);
      const std::string file = ReadWholeFile(recovery);
      const RunResult result = place.Update();
      EXPECT_EQ(result.exitCode, 116);
      EXPECT_TRUE(result.out.ends_with("Updating Index File...\r\nRuntime error 116 at 0031:" +
                                       result.out.substr(result.out.size() - 7)))
          << result.out;
      EXPECT_TRUE(result.err.starts_with("tolvenix: cannot finish the interrupted rewrite of 'F.IDX': ")) << result.err;
      const std::string named =
          beside ? "'./" + std::filesystem::path(recovery).filename().string() + "'" : "'" + recovery + "'";
      EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
      EXPECT_TRUE(result.err.ends_with("remove the recovery file (error 116)\n")) << result.err;
      EXPECT_EQ(ReadWholeFile(place.index), Old);
      EXPECT_EQ(ReadWholeFile(recovery), file);
    }
  }
}

// A recovery file of the version before, which named the index by its device and inode alone and summed only its
// new text, cannot be checked against the index: the run stops, as for one that does not fit, and names it.
TEST(RecoveryTrust, AnEarlierVersionsRecoveryFileIsNamedNotUsed) {
  Place place;
  const std::string recovery = place.RecoveryPath(true, geteuid());
  const std::string text = "A.TXT       first\r\nB.TXT       second\r\n";
  // Its trailer: a magic, the index's device and inode, the old and the new length, a mode, the text's sum and the
  // trailer's own, each eight bytes, the sums mixing eight bytes at a time.
  const auto mix = [](std::uint64_t sum, std::uint64_t word) {
    sum = (sum ^ word) * 0x9E3779B97F4A7C15ull;
    return sum ^ (sum >> 29);
  };
  const FileIdentity index = IdentityOfPath(place.index);
  std::uint64_t words[7] = {0, index.device, index.inode, Old.size(), text.size(), 0644, 0};
  std::memcpy(&words[0], "TVXRCVR1", 8);
  std::uint64_t sum = 0;
  for (const std::uint64_t word : words) sum = mix(sum, word);
  std::string file = text + std::string(reinterpret_cast<const char*>(words), sizeof words);
  file.append(reinterpret_cast<const char*>(&sum), sizeof sum);
  WriteWholeFile(recovery, file);
  const RunResult result = place.Update();
  EXPECT_EQ(result.exitCode, 116);
  EXPECT_NE(result.err.find("made by an earlier version of tolvenix"), std::string::npos) << result.err;
  EXPECT_EQ(ReadWholeFile(place.index), Old);
  EXPECT_EQ(ReadWholeFile(recovery), file);
}

// Whatever else stands at the name of a recovery file is passed over at once, and stays.
TEST(RecoveryTrust, WhatIsNoRecoveryFileIsPassedOverAtOnce) {
  for (const char* kind :
       {"a FIFO", "a directory", "a symbolic link to a sealed file", "a sealed file with a second name",
        "a sealed file with a hole", "an empty file", "an unreadable file"}) {
    SCOPED_TRACE(kind);
    Place place;
    const std::string recovery = place.RecoveryPath(true, geteuid());
    const std::string kindName = kind;
    if (kindName == "a FIFO") {
      ASSERT_EQ(mkfifo(recovery.c_str(), 0600), 0);
    } else if (kindName == "a directory") {
      std::filesystem::create_directory(recovery);
    } else if (kindName == "a sealed file with a hole") {
      // What the tool never writes: a file of which a page reads as zeros the disk never held.
      Forge(recovery, place.index, std::string(3 * 4096, 'x') + "\r\n", Old);
      const int handle = open(recovery.c_str(), O_RDWR);
      const bool punched = fallocate(handle, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 4096, 4096) == 0;
      close(handle);
      if (!punched) {
        std::cout << "skipped a sealed file with a hole: the file system makes none\n";
        continue;
      }
    } else if (kindName.starts_with("a symbolic link") || kindName.starts_with("a sealed file")) {
      const std::string sealed = place.dir.PathOf("sealed");
      Forge(sealed, place.index, "A.TXT\r\n", Old);
      if (kindName.starts_with("a symbolic link")) {
        std::filesystem::create_symlink(sealed, recovery);
      } else {
        std::filesystem::create_hard_link(sealed, recovery);
      }
    } else {
      WriteWholeFile(recovery, "");
      if (kindName == "an unreadable file") {
        Forge(recovery, place.index, "A.TXT\r\n", Old);
        chmod(recovery.c_str(), 0);
        place.options.asNobody = RunningAsRoot();
        if (RunningAsRoot()) chown(place.index.c_str(), Nobody, NoGroup);
        if (RunningAsRoot()) chown(place.dir.PathOf("work").c_str(), Nobody, NoGroup);
      }
    }
    Child child = Start({"u", "F.IDX", place.dir.PathOf("empty/")}, place.options);
    ASSERT_TRUE(EndsWithin(child, std::chrono::seconds(20))) << "the run waits";
    const RunResult result = Finish(child);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadWholeFile(place.index), Old);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(recovery)));
  }
}

// The number of the first call of that name on target in a report's trace, 0 when there is none.
unsigned long FirstCall(const std::vector<Call>& trace, const std::string& name, const std::string& target) {
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].name == name && trace[i].target == target) return i + 1;
  }
  return 0;
}

// A real interrupted rewrite in place: a sort of a hard-linked index killed as it writes the new text over the old,
// which leaves a complete recovery file. The next run finishes it; after a hand edit of one byte it does not.
TEST(RecoveryTrust, AHandEditAfterAKillIsKept) {
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "a byte changed by hand" : "as the kill left it");
    Place place;
    std::string old;
    for (int i = 3000; i > 0; --i) old += "LINE" + std::to_string(i) + " with a description\r\n";
    WriteWholeFile(place.index, old);
    std::filesystem::create_hard_link(place.index, place.dir.PathOf("work/LINK.IDX"));
    RunOptions traced = place.options;
    const std::string report = place.dir.PathOf("report");
    traced.environment.push_back("LD_PRELOAD=" FAULT_SHIM);
    traced.environment.push_back("TOLVENIX_FAULT_REPORT=" + report);
    ASSERT_EQ(RunTolvenix({"s", "F.IDX"}, traced).exitCode, 0);
    const std::string sorted = ReadWholeFile(place.index);
    WriteWholeFile(place.index, old);
    const unsigned long write = FirstCall(ReadFaultReport(report).trace, "pwrite", "F.IDX");
    ASSERT_GT(write, 0u);
    // The second write over the old text: a page or more of the new text stands in the index.
    RunOptions killed = traced;
    killed.environment.push_back("TOLVENIX_FAULTS=" + std::to_string(write + 2) + "=SIGKILL");
    EXPECT_EQ(RunTolvenix({"s", "F.IDX"}, killed).signal, SIGKILL);
    const std::string recovery = place.RecoveryPath(true, geteuid());
    ASSERT_TRUE(std::filesystem::exists(recovery));
    std::string index = ReadWholeFile(place.index);
    ASSERT_NE(index, old);
    ASSERT_NE(index, sorted);
    if (edited) {
      index[index.size() - 10] = 'X';
      const int handle = open(place.index.c_str(), O_WRONLY);
      ASSERT_EQ(pwrite(handle, index.data(), index.size(), 0), ssize_t(index.size()));
      close(handle);
    }
    const RunResult result = place.Update();
    EXPECT_EQ(result.exitCode, edited ? 116 : 0) << result.err;
    EXPECT_EQ(ReadWholeFile(place.index), edited ? index : sorted);
    EXPECT_EQ(std::filesystem::exists(recovery), edited);
  }
}

// What a killed sort leaves under its tag is removed by the next run, whatever owner a mount shows it with; the same
// name in another state, and the names a person gives, stay and are listed.
TEST(RecoveryTrust, OnlyTheToolsOwnLeftoverIsRemoved) {
  for (const char* state :
       {"as the kill left it", "with a second name", "another user's", "a symbolic link", "without the tag"}) {
    SCOPED_TRACE(state);
    const std::string kind = state;
    if (kind == "another user's" && !RunningAsRoot()) continue;
    Place place;
    std::string old;
    for (int i = 3000; i > 0; --i) old += "LINE" + std::to_string(i) + "\r\n";
    WriteWholeFile(place.index, old);
    RunOptions traced = place.options;
    const std::string report = place.dir.PathOf("report");
    traced.environment.push_back("LD_PRELOAD=" FAULT_SHIM);
    traced.environment.push_back("TOLVENIX_FAULT_REPORT=" + report);
    traced.environment.push_back("TOLVENIX_NO_TMPFILE=1");
    ASSERT_EQ(RunTolvenix({"s", "F.IDX"}, traced).exitCode, 0);
    WriteWholeFile(place.index, old);
    const std::string leftover =
        place.dir.PathOf("work/" + NameBeside(WorkKind::New, "F.IDX", IdentityOfPath(place.index), geteuid()));
    // Killed at the rename: the new file, whole, under its tagged name.
    const unsigned long rename = FirstCall(ReadFaultReport(report).trace, "renameat", "F.IDX");
    ASSERT_GT(rename, 0u);
    RunOptions killed = traced;
    killed.environment.push_back("TOLVENIX_FAULTS=" + std::to_string(rename) + "=SIGKILL");
    EXPECT_EQ(RunTolvenix({"s", "F.IDX"}, killed).signal, SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(leftover));
    std::string kept = leftover;
    if (kind == "with a second name") {
      std::filesystem::create_hard_link(leftover, place.dir.PathOf("work/MINE.TXT"));
    } else if (kind == "another user's") {
      ASSERT_EQ(chown(leftover.c_str(), Nobody, NoGroup), 0);
    } else if (kind == "a symbolic link") {
      std::filesystem::rename(leftover, place.dir.PathOf("work/TARGET.TXT"));
      std::filesystem::create_symlink("TARGET.TXT", leftover);
    } else if (kind == "without the tag") {
      kept = place.dir.PathOf("work/.F.IDX.tolvenix-new");
      std::filesystem::rename(leftover, kept);
    }
    const bool removed = kind == "as the kill left it" || kind == "another user's";
    const RunResult result = RunTolvenix({"i", "F.IDX", "*"}, place.options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(kept)), !removed);
    const std::string name = std::filesystem::path(kept).filename();
    const std::string listing = ReadWholeFile(place.index);
    EXPECT_EQ(listing.find(name) != std::string::npos, !removed) << listing;
  }
}

}  // namespace
