// What the first run to lock an index finishes or removes of a run that was killed: the rewrite in place that its
// recovery file holds, and the work files that it left beside the index or in TMPDIR. Whatever it finds there is
// judged on the handle it opens, never by its name alone: another user may have put anything at that name.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "console/StandardError.h"
#include "errors/ErrorNumbers.h"
#include "system/FileDirectory.h"
#include "system/Paths.h"
#include "textfile/TextFileInternal.h"
#include "workfiles/OwnFiles.h"
#include "workfiles/RecoveryFile.h"
#include "workfiles/WorkFile.h"
#include "workfiles/WorkFileNames.h"

namespace {

// Opened so that nothing at the name can hold the run: a FIFO opens at once, a symbolic link is refused.
constexpr int LookFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Whether a failed opening means that there is nothing there this run could use: no such file, a directory this
// user may not search (TMPDIR may be another user's), a file it may not read, a symbolic link, a socket.
bool NothingToUse(int e) { return e == ENOENT || e == ENOTDIR || e == EACCES || e == ELOOP || e == ENXIO; }

// A file this run may take for the tool's: a regular file with no other name, so that removing or reading it
// touches nothing else.
bool LoneRegularFile(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink == 1; }

// A leftover of a killed run of this user's on this index, by the tag in its name, is removed; anything else at the
// name stays. Its owner is not asked: a mount may show another (bindfs --force-user), and a file that someone else
// put at a name only this user's runs make is theirs to lose. One that cannot be seen or removed is no harm: the
// next run that needs the name takes another.
void RemoveLeftover(int directory, const std::string& name) {
  const int handle = System::OpenAt(directory, name.c_str(), LookFlags);
  if (handle < 0) return;
  struct stat info, named;
  const bool mine = System::Status(handle, info) == 0 && LoneRegularFile(info);
  // The name must still be the file that was looked at.
  if (mine && System::StatusAt(directory, name.c_str(), named) == 0 && IdentityOf(named) == IdentityOf(info)) {
    System::UnlinkAt(directory, name.c_str());
  }
  System::Close(handle);
}

// Whether the user who made the recovery file could write the index anyway, so that its text gives nobody more than
// they may do: this run's own, root's, the index's owner's, or, for an index that its group or everyone may write,
// the group's or anyone's. The text is all that it may give: a recovery changes no mode, owner or attribute.
bool CouldWrite(const struct stat& recovery, const struct stat& index) {
  if (recovery.st_uid == System::UserId() || recovery.st_uid == 0 || recovery.st_uid == index.st_uid) return true;
  if ((index.st_mode & S_IWOTH) != 0) return true;
  return (index.st_mode & S_IWGRP) != 0 && recovery.st_gid == index.st_gid;
}

// The path of the directory that handle is open on, as the system tells it.
std::string PathOf(int handle) {
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(handle);
  const ssize_t length = System::ReadLinkAt(AT_FDCWD, link.c_str(), path, sizeof path);
  return length > 0 ? std::string(path, std::size_t(length)) : link;
}

constexpr const char* CannotFinishIt = "cannot finish the interrupted rewrite of";

// What the stop says when a recovery file of the index cannot be used: its name, and what to do with the two.
std::string StopDetail;

constexpr const char* NotTheFile = "it is not the file, or no longer holds the text, that was rewritten into";

// A recovery file of the index that it does not fit. This user's own, or any for root, stops the run, with the
// index as it is: only they can tell which of the two to keep. Another user's, which this user may not remove, is
// passed over with a word, so that it cannot hold up every later run.
Failure DoesNotFit(const TextFile& file, const std::string& path, const struct stat& recovery, const char* why) {
  if (recovery.st_uid != System::UserId() && System::UserId() != 0) {
    ErrorLine line;
    line.Add("passed over the recovery file ").AddQuoted(path).Add(", which is user ").AddNumber(recovery.st_uid);
    line.Add("'s and does not fit ").AddQuoted(file.name).Add(" as it is now").Write();
    return {};
  }
  StopDetail = std::string(": ") + why + " the recovery file '" + path +
               "'; both are left as they are: compare them, keep what you need, and remove the recovery file";
  return Failure{ESTALE, 0, CannotFinishIt, StopDetail.c_str()};
}

// Makes the removal of name, a path from the working directory, durable in its directory.
void SyncDirectoryOf(const std::string& name) {
  const int directory = OpenDirectory(AT_FDCWD, std::string(SplitDirectory(name).directory));
  if (directory < 0) return;
  System::Sync(directory);
  System::Close(directory);
}

// Finishes the rewrite: the new text over the index (open for reading and writing) unless it is there already, its
// length cut, flushed, and the recovery file removed. Another user's recovery file in a directory that keeps it
// (TMPDIR, sticky) stays, once its text is in, and a line says so.
Failure FinishRewrite(TextFile& file, int index, int directory, const std::string& name, const std::string& path,
                      int recovery, const struct stat& recoveryInfo, const RecoveryTrailer& trailer, bool done) {
  const HeldSignals held;
  const CopyBuffer buffer{file.buffer.data(), file.buffer.size()};
  Failure failure = done ? Failure{} : CopyText(recovery, index, trailer.newLength, buffer, CannotFinishIt);
  struct stat named;
  bool removed = false, refused = false;
  if (!failure && System::StatusAt(directory, name.c_str(), named) == 0 &&
      IdentityOf(named) == IdentityOf(recoveryInfo)) {
    removed = System::UnlinkAt(directory, name.c_str()) == 0;
    refused = !removed && (errno == EPERM || errno == EACCES);
    if (!removed && !refused) failure = SystemFailed(errno, Request::Write, CannotFinishIt);
  }
  if (removed && directory == AT_FDCWD) SyncDirectoryOf(name);
  if (removed && directory != AT_FDCWD) System::Sync(directory);
  if (failure) return failure;
  if (done && !removed) return {};
  ErrorLine line;
  line.Add("finished the interrupted rewrite of ").AddQuoted(file.name);
  if (refused) {
    line.Add("; its recovery file ").AddQuoted(path).Add(" is user ").AddNumber(recoveryInfo.st_uid);
    line.Add("'s and stays");
  }
  line.Write();
  return {};
}

// A recovery file of the index, made by a user who could write it: used only where the index is the very file, and
// in a state, that its rewrite can have left. The cheap looks come first, so that a file that merely claims to be
// one costs nothing: the tool writes a recovery file whole, with no hole in it, and the index lies between the old
// and the new length.
Failure UseRecovery(TextFile& file, const struct stat& index, int directory, const std::string& name,
                    const std::string& path, int recovery, const struct stat& recoveryInfo,
                    const RecoveryTrailer& trailer) {
  const off_t hole = System::FirstHole(recovery);
  if (hole >= 0 && hole < recoveryInfo.st_size) return {};
  const std::uint64_t length = std::uint64_t(index.st_size);
  if (length < std::min(trailer.oldLength, trailer.newLength) ||
      length > std::max(trailer.oldLength, trailer.newLength)) {
    return DoesNotFit(file, path, recoveryInfo, NotTheFile);
  }
  const CopyBuffer buffer{file.buffer.data(), file.buffer.size()};
  std::vector<std::uint64_t> oldSums;
  bool whole = false;
  if (const Failure failure = CheckRecovery(recovery, trailer, oldSums, buffer, whole)) return failure;
  if (!whole) return DoesNotFit(file, path, recoveryInfo, "its text does not match the trailer of");
  const int target = OpenByName(file, O_RDWR);
  if (target < 0) return SystemFailed(errno, Request::Open, CannotFinishIt);
  struct stat now;
  Failure failure = System::Status(target, now) != 0 ? CannotLook(errno) : Failure{};
  bool fits = false, done = false;
  if (!failure && IdentityOf(now) == IdentityOf(index) && OriginOf(target) == trailer.origin) {
    failure = FitsRecovery(target, std::uint64_t(now.st_size), recovery, trailer, oldSums, buffer, fits, done);
  }
  if (!failure) {
    failure = fits ? FinishRewrite(file, target, directory, name, path, recovery, recoveryInfo, trailer, done)
                   : DoesNotFit(file, path, recoveryInfo, NotTheFile);
  }
  CloseHandle(target);
  return failure;
}

// Looks at one place where a recovery file of the index may be, at name in directory (path for people).
Failure Recover(TextFile& file, const struct stat& index, int directory, const std::string& name,
                const std::string& path) {
  const int recovery = System::OpenAt(directory, name.c_str(), LookFlags);
  if (recovery < 0) return NothingToUse(errno) ? Failure{} : CannotLook(errno);
  struct stat info;
  RecoveryTrailer trailer;
  FileIdentity earlier;
  Failure failure;
  if (System::Status(recovery, info) != 0) {
    failure = CannotLook(errno);
  } else if (!LoneRegularFile(info)) {
    // Not what the tool makes: passed over.
  } else if (ReadTrailer(recovery, std::uint64_t(info.st_size), trailer) && trailer.index == IdentityOf(index)) {
    // A recovery file of this index, whoever made it: never listed. Another user's, who could not have written
    // the index, is passed over.
    NoteOwnFile(SplitDirectory(name).name, IdentityOf(info));
    if (CouldWrite(info, index)) failure = UseRecovery(file, index, directory, name, path, recovery, info, trailer);
  } else if (ReadEarlierTrailer(recovery, std::uint64_t(info.st_size), earlier) && earlier == IdentityOf(index)) {
    NoteOwnFile(SplitDirectory(name).name, IdentityOf(info));
    if (CouldWrite(info, index)) {
      failure = DoesNotFit(file, path, info,
                           "it was made by an earlier version of tolvenix, which kept too little to check it against "
                           "the index, as");
    }
  }
  System::Close(recovery);
  return failure;
}

}  // namespace

Failure ResumeInterruptedWork(TextFile& file, const struct stat& info) {
  const FileIdentity identity = IdentityOf(info);
  FileDirectory found;
  // The name was just seen to lead to the file: a directory that this user cannot open, or a name that leads
  // elsewhere by now, holds nothing of this file's. Any other failure leaves the question open, and the file may be
  // half rewritten: the run stops.
  if (const int e = FindDirectory(file.name, identity, found); e != 0) {
    return e == EACCES || e == ENOENT || e == ESTALE ? Failure{} : CannotLook(e);
  }
  const unsigned user = System::UserId();
  const char* const temporary = TemporaryDirectory();
  const std::string beside = NameBeside(WorkKind::Recovery, found.name, identity, user);
  const std::string inTemporary = JoinPath(temporary, NameInTemporary(WorkKind::Recovery, identity, user));
  // Where a symbolic link leads the index elsewhere, the recovery file lies beside its target, named for people by
  // the handle's path.
  const DirectoryAndName given = SplitDirectory(file.name);
  const std::string besidePath =
      JoinPath(given.name == found.name ? std::string(given.directory) : PathOf(found.handle), beside);
  Failure failure = Recover(file, info, found.handle, beside, besidePath);
  if (!failure) failure = Recover(file, info, AT_FDCWD, inTemporary, inTemporary);
  if (!failure) {
    RemoveLeftover(found.handle, NameBeside(WorkKind::New, found.name, identity, user));
    // Work files go beside the name that was given, which a symbolic link may lead elsewhere from.
    const std::string work = NameBeside(WorkKind::Work, given.name, identity, user);
    RemoveLeftover(AT_FDCWD, JoinPath(given.directory, work));
    const std::string keptPath = KeptCopyPath(file.name);
    const DirectoryAndName kept = SplitDirectory(keptPath);
    RemoveLeftover(AT_FDCWD, JoinPath(kept.directory, NameBeside(WorkKind::New, kept.name, identity, user)));
    RemoveLeftover(AT_FDCWD, JoinPath(temporary, NameInTemporary(WorkKind::New, identity, user)));
    RemoveLeftover(AT_FDCWD, JoinPath(temporary, NameInTemporary(WorkKind::Work, identity, user)));
  }
  System::Close(found.handle);
  return failure;
}
