// The rewrite in place: the complete new file is made a durable recovery file, room for it is reserved in the old
// file, and only then, with the signals held, is its text copied over the old one's. A kill at any moment leaves
// the old text or a complete recovery file, which the next run finishes the rewrite with (InterruptedWork.cpp).
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "runtime/ErrorNumbers.h"
#include "runtime/PendingError.h"
#include "runtime/RecoveryFile.h"
#include "runtime/TextFileInternal.h"
#include "runtime/Replacement.h"
#include "system/WorkFileNames.h"

namespace {

bool Failed(TextFile& file, int e, const char* action, const char* suffix = "") {
  FailReplacing(file, e, action, suffix);
  return false;
}

// Gives the sealed new file its name as a recovery file; 0, or the errno.
int NameRecovery(TextFile& file) {
  Replacement& replacing = file.replacing;
  const FileIdentity& id = replacing.identity;
  const std::string name = replacing.inTemporary
                               ? NameInTemporary(WorkKind::Recovery, System::UserId(), id.device, id.inode)
                               : NameBeside(WorkKind::Recovery, replacing.targetName, id.device, id.inode);
  const HeldSignals held;
  if (!replacing.temporaryName.empty()) {
    if (System::RenameAt(replacing.newDirectory, replacing.temporaryName.c_str(), name.c_str()) != 0) return errno;
    replacing.temporaryName.clear();
    replacing.recoveryName = name;
    return 0;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (System::LinkHandle(file.handle, replacing.newDirectory, name.c_str()) == 0) {
      replacing.recoveryName = name;
      return 0;
    }
    // A recovery file that the lock's holder found but could not use (another user's) holds the name.
    if (errno != EEXIST || attempt > 0) return errno;
    if (System::UnlinkAt(replacing.newDirectory, name.c_str()) != 0) return errno;
  }
  return EEXIST;
}

// Room for the new length in the old file, so that a full disk or a size limit fails now, with the old text
// whole. Where the file system cannot reserve, the new text's tail beyond the old length is written first. 0, or
// the errno.
int ReserveRoom(TextFile& file, std::uint64_t length, CopyBuffer buffer) {
  Replacement& replacing = file.replacing;
  if (length > System::FileSizeLimit()) return EFBIG;
  if (System::Reserve(replacing.original, off_t(length)) == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  if (length <= replacing.oldLength) return 0;
  replacing.extended = true;
  for (std::uint64_t at = replacing.oldLength; at < length;) {
    const std::size_t want = length - at < buffer.size ? std::size_t(length - at) : buffer.size;
    const ssize_t n = System::ReadAt(file.handle, buffer.data, want, off_t(at));
    if (n <= 0) return n == 0 ? EIO : errno;
    const ssize_t written = System::WriteAt(replacing.original, buffer.data, std::size_t(n), off_t(at));
    if (written <= 0) return written == 0 ? ENOSPC : errno;
    at += std::size_t(written);
  }
  return 0;
}

}  // namespace

bool KeepInPlace(TextFile& file) {
  Replacement& replacing = file.replacing;
  replacing.inPlace = true;
  const std::uint64_t length = file.writing.offset;
  const CopyBuffer buffer{file.buffer.data(), file.buffer.size()};
  struct stat old;
  if (System::Status(replacing.original, old) != 0) return Failed(file, errno, "cannot write");
  replacing.oldLength = std::uint64_t(old.st_size);
  RecoveryTrailer trailer{replacing.identity, replacing.oldLength, length, replacing.mode, 0};
  if (const int e = ChecksumOf(file.handle, length, buffer, trailer.textSum); e != 0) {
    return Failed(file, e, "cannot read the new text of");
  }
  if (const int e = WriteTrailer(file.handle, trailer); e != 0)
    return Failed(file, e, "cannot write the recovery file of");
  if (!FlushToDisk(file, file.handle, Flush::Whole)) return false;
  if (const int e = NameRecovery(file); e != 0) return Failed(file, e, "cannot make the recovery file of");
  if (!FlushDirectory(file, replacing.newDirectory)) return false;
  if (const int e = ReserveRoom(file, length, buffer); e != 0) return Failed(file, e, "cannot write");
  {
    const HeldSignals held;
    // From here on only the recovery file holds the whole new text: a failure leaves it to the next run.
    replacing.overwriting = true;
    if (const int e = CopyText(file.handle, replacing.original, length, buffer); e != 0) {
      return Failed(file, e, "cannot write");
    }
    // A write by a user without the privilege clears the set-user-ID and set-group-ID bits: given back where it may.
    struct stat info;
    if (System::Status(replacing.original, info) == 0 && (info.st_mode & 07777) != replacing.mode) {
      System::ChangeMode(replacing.original, mode_t(replacing.mode));
    }
    if (System::UnlinkAt(replacing.newDirectory, replacing.recoveryName.c_str()) != 0) {
      return Failed(file, errno, "cannot remove the recovery file of");
    }
    replacing.recoveryName.clear();
    replacing.overwriting = false;
  }
  System::Sync(replacing.newDirectory);
  CloseHandle(file.handle);
  file.handle = -1;
  ForgetReplacement(file);
  return true;
}
