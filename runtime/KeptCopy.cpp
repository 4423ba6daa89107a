// The copy of an old file that a replacement keeps beside it under another name (create's "NAME~"): a new file
// with the old text and the old file's permissions, owner and attributes, put in place of whatever held that name
// by a rename, so that nothing that another user left there is followed, written to or handed this text.
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "runtime/ErrorNumbers.h"
#include "runtime/PendingError.h"
#include "runtime/RecoveryFile.h"
#include "runtime/Replacement.h"
#include "runtime/TextFileInternal.h"
#include "system/FileAttributes.h"
#include "system/FileDirectory.h"
#include "system/PathDirectory.h"
#include "system/WorkFile.h"
#include "system/WorkFileNames.h"

namespace {

// The copy with what the old file has, then its text, written whole and flushed; 0, or the errno. The set-ID bits
// are no business of a copy. What this user cannot give narrows it to the owner's bits: an owner it may not give
// leaves the copy this user's, who could read the text anyway, and the group it may not give, or attributes (an
// ACL) it may not copy, would hand the text to others than the old file's.
int FillCopy(const TextFile& file, int copy, int old) {
  const Replacement& replacing = file.replacing;
  bool narrow = false;
  if (System::ChangeOwner(copy, replacing.owner, replacing.group) != 0) {
    if (!CannotGive(errno)) return errno;
    if (System::ChangeOwner(copy, uid_t(-1), replacing.group) != 0) {
      if (!CannotGive(errno)) return errno;
      narrow = true;
    }
  }
  if (const int e = CopyAttributes(old, copy); e != 0) {
    if (!CannotGive(e)) return e;
    narrow = true;
  }
  if (System::ChangeMode(copy, mode_t(replacing.mode & (narrow ? 0700 : 0777))) != 0) return errno;
  struct stat info;
  if (System::Status(old, info) != 0) return errno;
  std::unique_ptr<char[]> buffer(new char[TextFileBufferSize]);
  return CopyText(old, copy, std::uint64_t(info.st_size), CopyBuffer{buffer.get(), TextFileBufferSize});
}

}  // namespace

std::string KeptCopyPath(std::string_view path) { return std::string(path) + "~"; }

bool KeepOldCopy(TextFile& file) {
  const Replacement& replacing = file.replacing;
  const std::string keptPath = KeptCopyPath(file.name);
  const DirectoryAndName kept = SplitDirectory(keptPath);
  const std::string keptName(kept.name);
  const std::string directoryPath(kept.directory);
  const int directory = OpenDirectory(AT_FDCWD, directoryPath);
  if (directory < 0) {
    Fail(file, ErrorNumberFor(errno, Request::Write), "cannot keep a copy of", "", errno);
    return false;
  }
  const std::string workName = NameBeside(WorkKind::New, keptName, replacing.identity, System::UserId());
  std::string named;
  int copy;
  {
    const HeldSignals held;
    copy = MakeWorkFile(directory, ".", workName, WorkKind::New, named);
  }
  int e = copy < 0 ? errno : 0;
  if (e == 0) {
    const int old = OpenOldForReading(file);
    e = old < 0 ? errno : FillCopy(file, copy, old);
    if (old >= 0) CloseOldForReading(file, old);
  }
  if (e == 0) {
    const HeldSignals held;
    if (named.empty() && System::LinkHandle(copy, directory, workName.c_str()) == 0) named = workName;
    if (named.empty()) e = errno;
    if (e == 0 && System::RenameAt(directory, named.c_str(), keptName.c_str()) != 0) e = errno;
    if (e == 0) named.clear();
    if (e == 0 && System::Sync(directory) != 0 && errno != EINVAL && errno != EBADF) e = errno;
  }
  // A copy that did not take the name goes, whatever failed.
  if (!named.empty()) {
    const HeldSignals held;
    System::UnlinkAt(directory, named.c_str());
  }
  if (copy >= 0) CloseHandle(copy);
  System::Close(directory);
  if (e != 0) {
    Fail(file, ErrorNumberFor(e, Request::Write), "cannot keep a copy of", "", e);
    return false;
  }
  return true;
}
