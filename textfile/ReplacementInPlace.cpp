// The rewrite in place: the complete new file is made a durable recovery file, room for it is reserved in the old
// file, and only then, with the signals held, is its text copied over the old one's. A kill at any moment leaves
// the old text or a complete recovery file, which the next run finishes the rewrite with (InterruptedWork.cpp).
#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "errors/ErrorNumbers.h"
#include "textfile/Replacement.h"
#include "textfile/TextFileInternal.h"
#include "workfiles/RecoveryFile.h"
#include "workfiles/WorkFileNames.h"

namespace {

// What stops a rewrite whose recovery file's name another file holds: that file's name.
std::string InTheWay;

Failure CannotWrite(int e) { return SystemFailed(e, Request::Write, "cannot write"); }

// Gives the sealed new file its name as a recovery file. A file that holds the name already is none this run could
// use (it was looked at when the index was locked) and stays: the rewrite stops, with the index untouched.
Failure NameRecovery(TextFile& file) {
  Replacement& replacing = file.replacing;
  const FileIdentity& id = replacing.identity;
  const unsigned user = System::UserId();
  const std::string name = replacing.inTemporary ? NameInTemporary(WorkKind::Recovery, id, user)
                                                 : NameBeside(WorkKind::Recovery, replacing.targetName, id, user);
  const HeldSignals held;
  int made;
  if (!replacing.temporaryName.empty()) {
    // A rename would replace what holds the name; a second name for the moment would make the file no recovery
    // file (it has one name only). Looked for just before.
    struct stat info;
    if (System::StatusAt(replacing.newDirectory, name.c_str(), info) == 0) {
      errno = EEXIST;
      made = -1;
    } else {
      made = System::RenameAt(replacing.newDirectory, replacing.temporaryName.c_str(), name.c_str());
      if (made == 0) replacing.temporaryName.clear();
    }
  } else {
    made = System::LinkHandle(file.handle, replacing.newDirectory, name.c_str());
  }
  if (made != 0) {
    const int e = errno;
    if (e == EEXIST) InTheWay = " (its name is taken by '" + name + "', which was left as it is)";
    return SystemFailed(e, Request::Write, "cannot make the recovery file of", e == EEXIST ? InTheWay.c_str() : "");
  }
  replacing.recoveryName = name;
  return {};
}

// Room for the new length in the old file, so that a full disk or a size limit fails now, with the old text
// whole. Where the file system cannot reserve, the new text's tail beyond the old length is written first.
Failure ReserveRoom(TextFile& file, std::uint64_t length, CopyBuffer buffer) {
  Replacement& replacing = file.replacing;
  if (length > System::FileSizeLimit()) return CannotWrite(EFBIG);
  // An empty new text needs no room, and the system takes no empty range to reserve (EINVAL).
  if (length == 0 || System::Reserve(replacing.original, off_t(length)) == 0) return {};
  if (errno != EOPNOTSUPP && errno != ENOSYS) return CannotWrite(errno);
  if (length <= replacing.oldLength) return {};
  replacing.extended = true;
  for (std::uint64_t at = replacing.oldLength; at < length;) {
    const std::size_t want = length - at < buffer.size ? std::size_t(length - at) : buffer.size;
    const ssize_t n = System::ReadAllAt(file.handle, buffer.data, want, off_t(at));
    if (n < 0 || std::size_t(n) < want) return CannotWrite(n < 0 ? errno : EIO);
    if (System::WriteAllAt(replacing.original, buffer.data, want, off_t(at)) != 0) return CannotWrite(errno);
    at += want;
  }
  return {};
}

}  // namespace

Failure KeepInPlace(TextFile& file) {
  Replacement& replacing = file.replacing;
  replacing.inPlace = true;
  const std::uint64_t length = file.writing.offset;
  const CopyBuffer buffer{file.buffer.data(), file.buffer.size()};
  struct stat old;
  if (System::Status(replacing.original, old) != 0) return CannotWrite(errno);
  replacing.oldLength = std::uint64_t(old.st_size);
  RecoveryTrailer trailer;
  trailer.index = replacing.identity;
  trailer.origin = OriginOf(replacing.original);
  trailer.oldLength = replacing.oldLength;
  trailer.newLength = length;
  const int reader = OpenOldForReading(file);
  if (reader < 0) return SystemFailed(errno, Request::Write, "cannot read");
  const Failure sealed = SealRecovery(file.handle, reader, trailer, buffer);
  CloseOldForReading(file, reader);
  if (sealed) return sealed;
  if (const Failure failure = FlushToDisk(file.handle, Flush::Whole)) return failure;
  if (const Failure failure = NameRecovery(file)) return failure;
  if (const Failure failure = FlushDirectory(replacing.newDirectory)) return failure;
  if (const Failure failure = ReserveRoom(file, length, buffer)) return failure;
  {
    const HeldSignals held;
    // From here on only the recovery file holds the whole new text: a failure leaves it to the next run.
    replacing.overwriting = true;
    if (const Failure failure = CopyText(file.handle, replacing.original, length, buffer, "cannot write")) {
      return failure;
    }
    if (System::UnlinkAt(replacing.newDirectory, replacing.recoveryName.c_str()) != 0) {
      return SystemFailed(errno, Request::Write, "cannot remove the recovery file of");
    }
    replacing.recoveryName.clear();
    replacing.overwriting = false;
  }
  System::Sync(replacing.newDirectory);
  CloseHandle(file.handle);
  file.handle = -1;
  ForgetReplacement(file);
  return {};
}
