// The replacement of a file, modelled on a temporary file that is kept or discarded: made (OpenForReplacing: the new
// file, without a name where it can be, beside the old one or in TMPDIR), written like any text file, kept
// (CommitReplacement: renamed over the old one, ReplacementRename.cpp, or copied over its text through a recovery
// file, ReplacementInPlace.cpp) or discarded (DiscardReplacement), so that a failure, a break or a kill at any point
// leaves the old file as it was or the new one whole.
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>

#include "errors/ErrorNumbers.h"
#include "errors/PendingError.h"
#include "system/FileAttributes.h"
#include "system/FileDirectory.h"
#include "textfile/Replacement.h"
#include "textfile/TextFileInternal.h"
#include "workfiles/OwnFiles.h"
#include "workfiles/WorkFile.h"
#include "workfiles/WorkFileNames.h"

namespace {

void CloseIfOpen(int& handle) {
  if (handle >= 0) CloseHandle(handle);
  handle = -1;
}

// File systems that may show a file's owner, group or mode other than they are: FUSE (bindfs --force-user, sshfs's
// idmap), NFS (id mapping, root squashing), SMB (the owner a mount gives every file), 9P and AFS. A new file renamed
// into the old one's place there would take whatever owner the server gives it, which the tool cannot see to give
// back: there the old file keeps its inode, rewritten in place. A file system that cannot be told is taken as a
// local one.
bool MayHideOwners(int handle) {
  std::uint64_t type = 0;
  if (System::FileSystemType(handle, type) != 0) return false;
  switch (type) {
    case FUSE_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case V9FS_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC: return true;
    default: return false;
  }
}

// A device or a FIFO is no file to rename over or to rewrite: it gets the new text as it comes.
void WriteDirectly(TextFile& file) {
  Replacement& replacing = file.replacing;
  replacing.direct = true;
  file.handle = replacing.original;
  replacing.original = -1;
  file.writing.toTerminal = System::IsTerminal(file.handle);
  RegisterOpenOutput(&file);
}

Failure CannotCreate(int e) { return SystemFailed(e, Request::Write, "cannot create a replacement for"); }

// A new file that has a name while it is written is never listed by the scan it is made for.
Failure NoteNewFile(const TextFile& file) {
  if (file.replacing.temporaryName.empty()) return {};
  struct stat info;
  if (System::Status(file.handle, info) != 0) return CannotCreate(errno);
  NoteOwnFile(file.replacing.temporaryName, IdentityOf(info));
  return {};
}

// The new file: beside the old one where its directory lets this user make one, else in TMPDIR, which only a
// rewrite in place can use. Registered for removal in the same step as it gets a name.
Failure MakeNewFile(TextFile& file) {
  Replacement& replacing = file.replacing;
  const FileIdentity& id = replacing.identity;
  replacing.newDirectory = System::Duplicate(replacing.directory);
  if (replacing.newDirectory < 0) return CannotCreate(errno);
  const unsigned user = System::UserId();
  const auto made = [&](const std::string& name) {
    const HeldSignals held;
    file.handle = MakeWorkFile(replacing.newDirectory, ".", name, WorkKind::New, replacing.temporaryName);
    if (file.handle >= 0) RegisterOpenOutput(&file);
    return file.handle >= 0;
  };
  if (made(NameBeside(WorkKind::New, replacing.targetName, id, user))) return NoteNewFile(file);
  const int e = errno;
  if (e != EACCES && e != EPERM && e != EROFS) return CannotCreate(e);
  CloseIfOpen(replacing.newDirectory);
  replacing.inPlace = replacing.inTemporary = true;
  replacing.newDirectory = OpenDirectory(AT_FDCWD, TemporaryDirectory());
  if (replacing.newDirectory < 0) return CannotCreate(errno);
  if (!made(NameInTemporary(WorkKind::New, id, user))) return CannotCreate(errno);
  return NoteNewFile(file);
}

// The new file has the old one's owner and group, or the old file is rewritten in place: handed to this user, the
// file would change who may read and write it. The owner is changed only where it differs.
Failure GiveOwner(TextFile& file) {
  Replacement& replacing = file.replacing;
  const auto failed = [](int e) { return SystemFailed(e, Request::Write, "cannot give the replacement the owner of"); };
  struct stat info;
  if (System::Status(file.handle, info) != 0) return failed(errno);
  if (info.st_uid == replacing.owner && info.st_gid == replacing.group) return {};
  if (System::ChangeOwner(file.handle, replacing.owner, replacing.group) == 0) return {};
  if (!CannotGive(errno)) return failed(errno);
  replacing.inPlace = true;
  return {};
}

// A device or FIFO: what was written is all there is; a regular file among them keeps its permission bits.
Failure FinishDirect(TextFile& file) {
  if (const Failure failure = FlushToDisk(file.handle, Flush::Whole)) return failure;
  ForgetReplacement(file);
  return {};
}

// Removes the name that this run made for a new index, where it still leads to that file.
void RemovePlaceholder(TextFile& file) {
  const Replacement& replacing = file.replacing;
  struct stat info;
  if (System::StatusAt(replacing.directory, replacing.targetName.c_str(), info) == 0 &&
      IdentityOf(info) == replacing.identity) {
    System::UnlinkAt(replacing.directory, replacing.targetName.c_str());
  }
}

}  // namespace

void OpenForReplacing(TextFile& file, IfMissing ifMissing) {
  if (const Failure failure = CloseBeforeOpening(file)) Settle(file, failure);
  if (const Failure failure = BeginOpening(file, FileState::Writing)) return Settle(file, failure);
  file.mode = WriteMode::Replace;
  if (file.name.empty()) return ShareStandardOutput(file);
  Replacement& replacing = file.replacing;
  // Open for writing, though nothing is written to it unless it is rewritten in place: a file the user may not
  // write stays as it is, though a rename in a writable directory could replace it. It must be the file that was
  // read and locked.
  struct stat info;
  const int flags = ifMissing == IfMissing::Create ? O_WRONLY | O_CREAT : O_WRONLY;
  bool created = false;
  if (const Failure failure = OpenLocked(file, flags, " for writing", info, replacing.original, &created)) {
    return Settle(file, failure);
  }
  replacing.identity = IdentityOf(info);
  replacing.mode = info.st_mode & 07777;
  replacing.owner = info.st_uid;
  replacing.group = info.st_gid;
  if (!S_ISREG(info.st_mode)) return WriteDirectly(file);
  FileDirectory found;
  if (const int e = FindDirectory(file.name, replacing.identity, found); e != 0) {
    file.state = FileState::Closed;
    // A name made for the new index goes again, found by its path since its directory could not be.
    struct stat named;
    if (created && System::StatusOfPath(file.name.c_str(), named) == 0 && IdentityOf(named) == replacing.identity) {
      System::UnlinkAt(AT_FDCWD, file.name.c_str());
    }
    ForgetReplacement(file);
    if (e == ESTALE) return Settle(file, SystemFailed(e, Request::Write, "cannot replace", NameLeadsElsewhere));
    return Settle(file, SystemFailed(e, Request::Write, "cannot open", " for writing"));
  }
  replacing.directory = found.handle;
  replacing.targetName = found.name;
  replacing.placeholder = created;
  RegisterOpenOutput(&file);
  // Another hard link would keep the old text after a rename, and a new file on a file system that may show owners
  // other than the real ones would take an owner this user cannot see.
  replacing.inPlace = info.st_nlink > 1 || MayHideOwners(replacing.original);
  if (const Failure failure = MakeNewFile(file)) return Settle(file, failure);
  if (replacing.inPlace) return;
  // Locked before it can be opened by name: after the rename, a run that opens the name waits for this one.
  if (System::Lock(file.handle, LOCK_EX | LOCK_NB) != 0) {
    return Settle(file, SystemFailed(errno, Request::Write, "cannot lock the replacement for"));
  }
  if (const Failure failure = GiveOwner(file)) Settle(file, failure);
}

void StartWriteBack(TextFile& file) {
  // In steps large enough that the requests cost nothing next to the writing, and small enough that little is left
  // for the flush at the end to wait for; a failure shows at the flush.
  constexpr std::uint64_t Step = std::uint64_t(2) << 20;
  std::uint64_t& from = file.replacing.writeBackFrom;
  if (file.writing.offset - from < Step) return;
  System::StartWriteBack(file.handle, off_t(from), off_t(file.writing.offset - from));
  from = file.writing.offset;
}

void CommitReplacement(TextFile& file) {
  if (!ReadyFor(file, FileState::Writing)) return;
  if (file.mode != WriteMode::Replace) {
    return Settle(file,
                  Failure{ErrorNumber::NotOpenForWriting, 0, "cannot replace", " (it is not open for replacing)"});
  }
  Replacement& replacing = file.replacing;
  replacing.committed = true;
  // Standard output has no old text: what was written to it is all there is.
  if (file.writing.shared != nullptr) return;
  Failure failure = SendBuffer(file);
  if (!failure) {
    failure = replacing.direct ? FinishDirect(file) : replacing.inPlace ? KeepInPlace(file) : KeepByRename(file);
    if (!failure) return UnregisterOpenOutput(file);
  }
  Settle(file, failure);
  AbandonOutput(file);
  UnregisterOpenOutput(file);
}

int OpenOldForReading(const TextFile& file) {
  if (file.lock.handle >= 0 && file.lock.readable) return file.lock.handle;
  const Replacement& replacing = file.replacing;
  const int handle = System::OpenAt(replacing.directory, replacing.targetName.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return -1;
  struct stat info;
  const int e = System::Status(handle, info) != 0 ? errno : IdentityOf(info) != replacing.identity ? ESTALE : 0;
  if (e == 0) return handle;
  CloseHandle(handle);
  errno = e;
  return -1;
}

void CloseOldForReading(const TextFile& file, int handle) {
  if (handle != file.lock.handle) CloseHandle(handle);
}

bool OpenOldText(TextFile& file, TextInStretches& old) {
  const Replacement& replacing = file.replacing;
  if (!ReadyFor(file, FileState::Writing) || file.mode != WriteMode::Replace || file.writing.shared != nullptr ||
      replacing.direct || replacing.placeholder) {
    return false;
  }
  struct stat info;
  if (System::Status(replacing.original, info) != 0) {
    Settle(file, SystemFailed(errno, Request::Read, "cannot read"));
    return false;
  }
  if (info.st_size == 0) return false;
  old.handle = OpenOldForReading(file);
  if (old.handle < 0) {
    Settle(file, SystemFailed(errno, Request::Open, "cannot open", " for reading"));
    return false;
  }
  old.offset = 0;
  old.buffer.reset(new char[TextFileBufferSize]);
  return true;
}

bool OpenNewText(TextFile& file, TextInStretches& text) {
  if (!ReadyFor(file, FileState::Writing)) return false;
  if (const Failure failure = SendBuffer(file)) {
    Settle(file, failure);
    return false;
  }
  text.handle = file.handle;
  text.offset = 0;
  text.buffer.reset(new char[TextFileBufferSize]);
  return true;
}

std::string_view NextStretch(TextFile& file, TextInStretches& text) {
  if (PendingError != 0) return {};
  const ssize_t n = System::ReadAt(text.handle, text.buffer.get(), TextFileBufferSize, off_t(text.offset));
  if (n < 0 || (n > 0 && SignalPending())) {
    const int e = n < 0 ? errno : EINTR;
    Settle(file, SystemFailed(e, Request::Read, "cannot read"));
    return {};
  }
  text.offset += std::uint64_t(n);
  return {text.buffer.get(), std::size_t(n)};
}

void CloseStretches(const TextFile& file, TextInStretches& text) {
  if (text.handle >= 0 && text.handle != file.handle) CloseOldForReading(file, text.handle);
  text.handle = -1;
  text.buffer.reset();
}

void ForgetReplacement(TextFile& file) {
  Replacement& replacing = file.replacing;
  CloseIfOpen(replacing.directory);
  CloseIfOpen(replacing.newDirectory);
  CloseIfOpen(replacing.original);
  replacing.temporaryName.clear();
  replacing.recoveryName.clear();
}

void DiscardReplacement(TextFile& file) {
  Replacement& replacing = file.replacing;
  // Once the old file's bytes are being replaced, the recovery file is the one whole copy of the new text: it stays
  // for the next run, which finishes the rewrite.
  if (!replacing.overwriting) {
    if (!replacing.recoveryName.empty()) {
      System::UnlinkAt(replacing.newDirectory, replacing.recoveryName.c_str());
    }
    if (!replacing.temporaryName.empty()) {
      System::UnlinkAt(replacing.newDirectory, replacing.temporaryName.c_str());
    }
    if (replacing.extended) System::Truncate(replacing.original, off_t(replacing.oldLength));
    if (replacing.placeholder) RemovePlaceholder(file);
  }
  ForgetReplacement(file);
}
