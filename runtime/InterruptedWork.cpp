// What the first run to lock an index finishes or removes of a run that was killed: the rewrite in place that its
// recovery file holds, and the work files that it left beside the index or in TMPDIR.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "runtime/ErrorNumbers.h"
#include "runtime/PendingError.h"
#include "runtime/RecoveryFile.h"
#include "runtime/StandardError.h"
#include "runtime/TextFileInternal.h"
#include "system/FileDirectory.h"
#include "system/PathDirectory.h"
#include "system/WorkFile.h"
#include "system/WorkFileNames.h"

namespace {

// Whether a look for a file found that there is none there to see: no such file, or a directory this user may
// not search (TMPDIR may be another user's).
bool NoneThere(int e) { return e == ENOENT || e == ENOTDIR || e == EACCES; }

// A leftover of this user's is removed; one that cannot be seen or removed is no harm, since its name is never
// listed and the next run that makes one takes another.
void RemoveIfMine(int directory, const std::string& name) {
  struct stat info;
  if (System::StatusAt(directory, name.c_str(), info) == 0 && S_ISREG(info.st_mode) &&
      info.st_uid == System::UserId()) {
    System::UnlinkAt(directory, name.c_str());
  }
}

// Whether the user who made the recovery file could write the index anyway, so that finishing the rewrite gives
// nobody more than they may do: this run's own, root's, the index's owner's, or, for an index that its group or
// everyone may write, the group's or anyone's. Another user's file is passed over.
bool CouldWrite(const struct stat& recovery, const struct stat& index) {
  if (recovery.st_uid == System::UserId() || recovery.st_uid == 0 || recovery.st_uid == index.st_uid) return true;
  if ((index.st_mode & S_IWOTH) != 0) return true;
  return (index.st_mode & S_IWGRP) != 0 && recovery.st_gid == index.st_gid;
}

bool CannotLook(TextFile& file, int e) {
  Fail(file, ErrorNumberFor(e, Request::Open), "cannot look for an interrupted rewrite of", "", e);
  return false;
}

// Finishes the rewrite that the recovery file at (directory, name) holds; false with the failure recorded.
bool FinishRewrite(TextFile& file, const struct stat& index, int directory, const std::string& name, int recovery,
                   const RecoveryTrailer& trailer) {
  const int target = OpenByName(file, O_WRONLY);
  int e = target < 0 ? errno : 0;
  struct stat info;
  if (target >= 0 && System::Status(target, info) != 0) e = errno;
  if (target >= 0 && e == 0 && IdentityOf(info) != IdentityOf(index)) e = ESTALE;
  if (e == 0) {
    const HeldSignals held;
    e = CopyText(recovery, target, trailer.newLength, CopyBuffer{file.buffer.data(), file.buffer.size()});
    // A write by a user without the privilege clears the set-user-ID and set-group-ID bits: given back where it may,
    // and nothing but them.
    const mode_t kept = mode_t(trailer.mode) & (S_ISUID | S_ISGID);
    if (e == 0 && (info.st_mode & kept) != kept) System::ChangeMode(target, (info.st_mode & 07777) | kept);
    if (e == 0 && System::UnlinkAt(directory, name.c_str()) != 0) e = errno;
    if (e == 0) System::Sync(directory);
  }
  if (target >= 0) CloseHandle(target);
  if (e != 0) {
    Fail(file, ErrorNumberFor(e, Request::Write), "cannot finish the interrupted rewrite of", "", e);
    return false;
  }
  ErrorLine().Add("finished the interrupted rewrite of ").AddQuoted(file.name).Write();
  return true;
}

// Looks at one place where a recovery file of the index may be; false with the failure recorded.
bool Recover(TextFile& file, const struct stat& index, int directory, const std::string& name) {
  struct stat info;
  if (System::StatusAt(directory, name.c_str(), info) != 0) return NoneThere(errno) || CannotLook(file, errno);
  if (!S_ISREG(info.st_mode)) return true;
  if (!CouldWrite(info, index)) return true;
  const unsigned user = System::UserId();
  const int recovery = System::OpenAt(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (recovery < 0) return NoneThere(errno) || CannotLook(file, errno);
  RecoveryTrailer trailer;
  const bool complete = ReadRecovery(recovery, trailer, CopyBuffer{file.buffer.data(), file.buffer.size()});
  const std::uint64_t length = std::uint64_t(index.st_size);
  bool finished = true;
  if (!complete || trailer.index != IdentityOf(index)) {
    // The kill came while it was written, before the index was touched.
    if (info.st_uid == user) System::UnlinkAt(directory, name.c_str());
  } else if (length < std::min(trailer.oldLength, trailer.newLength) ||
             length > std::max(trailer.oldLength, trailer.newLength)) {
    // The rewrite leaves the index between its old and its new length at every moment (it grows as the new text
    // passes the old end): another length means that something else has written it since, and its text is not the
    // one that the rewrite began from.
    if (info.st_uid == user) System::UnlinkAt(directory, name.c_str());
    ErrorLine()
        .Add("left the index as it is and removed the recovery file of ")
        .AddQuoted(file.name)
        .Add(": the index has changed since its rewrite was interrupted")
        .Write();
  } else {
    finished = FinishRewrite(file, index, directory, name, recovery, trailer);
  }
  System::Close(recovery);
  return finished;
}

}  // namespace

bool ResumeInterruptedWork(TextFile& file, const struct stat& info) {
  const FileIdentity identity = IdentityOf(info);
  FileDirectory found;
  // The name was just seen to lead to the file: a directory that this user cannot open, or a name that leads
  // elsewhere by now, holds nothing of this file's. Any other failure leaves the question open, and the file may be
  // half rewritten: the run stops.
  if (const int e = FindDirectory(file.name, identity, found); e != 0) {
    return e == EACCES || e == ENOENT || e == ESTALE || CannotLook(file, e);
  }
  const unsigned user = System::UserId();
  const std::string temporary = std::string(TemporaryDirectory()) + "/";
  bool resumed =
      Recover(file, info, found.handle, NameBeside(WorkKind::Recovery, found.name, identity.device, identity.inode)) &&
      Recover(file, info, AT_FDCWD,
              temporary + NameInTemporary(WorkKind::Recovery, user, identity.device, identity.inode));
  if (resumed) {
    RemoveIfMine(found.handle, NameBeside(WorkKind::New, found.name, 0, 0));
    RemoveIfMine(found.handle, NameBeside(WorkKind::Work, found.name, 0, 0));
    RemoveIfMine(AT_FDCWD, temporary + NameInTemporary(WorkKind::New, user, identity.device, identity.inode));
    // Work files go beside the name that was given, which a symbolic link may lead elsewhere from.
    const DirectoryAndName given = SplitDirectory(file.name);
    if (given.name != found.name) {
      RemoveIfMine(AT_FDCWD, std::string(given.directory) + "/" + NameBeside(WorkKind::Work, given.name, 0, 0));
    }
  }
  System::Close(found.handle);
  return resumed;
}
