// The copy of an old file that a replacement keeps beside it under another name (create's "NAME~"): a new file
// with the old text and the old file's permissions, owner and attributes, put in place of whatever held that name
// by a rename, so that nothing that another user left there is followed, written to or handed this text.
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "errors/ErrorNumbers.h"
#include "system/FileAttributes.h"
#include "system/FileDirectory.h"
#include "system/Paths.h"
#include "textfile/Replacement.h"
#include "textfile/TextFileInternal.h"
#include "workfiles/RecoveryFile.h"
#include "workfiles/WorkFile.h"
#include "workfiles/WorkFileNames.h"

namespace {

constexpr const char* CannotKeepIt = "cannot keep a copy of";

Failure CannotKeep(int e) { return SystemFailed(e, Request::Write, CannotKeepIt); }

// The copy with what the old file has, then its text, written whole and flushed. The set-ID bits are no business of
// a copy. What this user cannot give narrows it to the owner's bits: an owner it may not give leaves the copy this
// user's, who could read the text anyway, and the group it may not give, or attributes (an ACL) it may not copy,
// would hand the text to others than the old file's.
Failure FillCopy(const TextFile& file, int copy, int old) {
  const Replacement& replacing = file.replacing;
  bool narrow = false;
  if (System::ChangeOwner(copy, replacing.owner, replacing.group) != 0) {
    if (!CannotGive(errno)) return CannotKeep(errno);
    if (System::ChangeOwner(copy, uid_t(-1), replacing.group) != 0) {
      if (!CannotGive(errno)) return CannotKeep(errno);
      narrow = true;
    }
  }
  if (const int e = CopyAttributes(old, copy); e != 0) {
    if (!CannotGive(e)) return CannotKeep(e);
    narrow = true;
  }
  if (System::ChangeMode(copy, mode_t(replacing.mode & (narrow ? 0700 : 0777))) != 0) return CannotKeep(errno);
  struct stat info;
  if (System::Status(old, info) != 0) return CannotKeep(errno);
  std::unique_ptr<char[]> buffer(new char[TextFileBufferSize]);
  const CopyBuffer copyBuffer{buffer.get(), TextFileBufferSize};
  return CopyText(old, copy, std::uint64_t(info.st_size), copyBuffer, CannotKeepIt);
}

// The copy made and put in place of whatever held its name.
Failure KeepCopy(TextFile& file) {
  const std::string keptPath = KeptCopyPath(file.name);
  const DirectoryAndName kept = SplitDirectory(keptPath);
  const std::string keptName(kept.name);
  const int directory = OpenDirectory(AT_FDCWD, std::string(kept.directory));
  if (directory < 0) return CannotKeep(errno);
  const std::string workName = NameBeside(WorkKind::New, keptName, file.replacing.identity, System::UserId());
  std::string named;
  int copy;
  {
    const HeldSignals held;
    copy = MakeWorkFile(directory, ".", workName, WorkKind::New, named);
  }
  Failure failure = copy < 0 ? CannotKeep(errno) : Failure{};
  if (!failure) {
    const int old = OpenOldForReading(file);
    failure = old < 0 ? CannotKeep(errno) : FillCopy(file, copy, old);
    if (old >= 0) CloseOldForReading(file, old);
  }
  if (!failure) {
    const HeldSignals held;
    if (named.empty() && System::LinkHandle(copy, directory, workName.c_str()) == 0) named = workName;
    if (named.empty()) failure = CannotKeep(errno);
    if (!failure && System::RenameAt(directory, named.c_str(), keptName.c_str()) != 0) failure = CannotKeep(errno);
    if (!failure) named.clear();
    if (!failure && System::Sync(directory) != 0 && errno != EBADF) failure = CannotKeep(errno);
  }
  // A copy that did not take the name goes, whatever failed.
  if (!named.empty()) {
    const HeldSignals held;
    System::UnlinkAt(directory, named.c_str());
  }
  if (copy >= 0) CloseHandle(copy);
  System::Close(directory);
  return failure;
}

}  // namespace

std::string KeptCopyPath(std::string_view path) { return std::string(path) + "~"; }

bool KeepOldCopy(TextFile& file) {
  const Failure failure = KeepCopy(file);
  if (failure) Settle(file, failure);
  return !failure;
}
