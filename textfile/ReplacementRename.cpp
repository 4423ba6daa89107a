// Keeping a replacement by its rename over the old file: attributes and mode given after the last write, the flush,
// a name beside the old file, the check that the name still leads to the old file, the rename, the directory's flush.
#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "errors/ErrorNumbers.h"
#include "system/FileAttributes.h"
#include "textfile/Replacement.h"
#include "textfile/TextFileInternal.h"
#include "workfiles/WorkFileNames.h"

namespace {

// Gives the complete new file a name beside the old one, so that it can be renamed over it.
Failure NameNew(TextFile& file, const std::string& name) {
  Replacement& replacing = file.replacing;
  const HeldSignals held;
  int e = EEXIST;
  for (unsigned attempt = 0; attempt < NameAttempts && e == EEXIST; ++attempt) {
    const std::string tried = attempt == 0 ? name : WithRandomTail(name, attempt);
    if (System::LinkHandle(file.handle, replacing.newDirectory, tried.c_str()) == 0) {
      replacing.temporaryName = tried;
      return {};
    }
    e = errno;
  }
  return SystemFailed(e, Request::Write, "cannot create a replacement for");
}

bool RenameRefused(int e) { return e == EPERM || e == EACCES || e == EBUSY; }

Failure CannotReplace(int e, const char* suffix = "") {
  return SystemFailed(e, Request::Write, "cannot replace", suffix);
}

// The rename that puts the new file in the old one's place, with the name checked just before it; refused where the
// system refused the rename, and the rewrite in place must do instead.
Failure PutInPlace(TextFile& file, bool& refused) {
  Replacement& replacing = file.replacing;
  const HeldSignals held;
  // A break that came while the new text went out stops the replacement here, and the old file stays; one that
  // comes from now on waits until the rename is done, which it then no longer undoes.
  if (SignalPending()) return CannotReplace(EINTR);
  // The name must still lead to the file that was read, not to one that another user put there since.
  struct stat info;
  if (System::StatusAt(replacing.directory, replacing.targetName.c_str(), info) != 0) return CannotReplace(errno);
  if (IdentityOf(info) != replacing.identity) return CannotReplace(ESTALE, NameLeadsElsewhere);
  if (System::RenameAt(replacing.directory, replacing.temporaryName.c_str(), replacing.targetName.c_str()) != 0) {
    refused = RenameRefused(errno);
    return refused ? Failure{} : CannotReplace(errno);
  }
  replacing.temporaryName.clear();
  return {};
}

}  // namespace

// After the last write, which clears what only a privileged writer keeps: attributes, then the mode with its
// set-user-ID, set-group-ID and sticky bits, the flush, the name and the rename. What the new file cannot be given
// leaves the rewrite in place.
Failure KeepByRename(TextFile& file) {
  Replacement& replacing = file.replacing;
  const int old = file.lock.handle >= 0 ? file.lock.handle : replacing.original;
  if (CopyAttributes(old, file.handle) != 0) return KeepInPlace(file);
  if (System::ChangeMode(file.handle, mode_t(replacing.mode)) != 0) {
    if (CannotGive(errno)) return KeepInPlace(file);
    return SystemFailed(errno, Request::Write, "cannot give the replacement the permissions of");
  }
  if (const Failure failure = FlushToDisk(file.handle, Flush::Whole)) return failure;
  if (replacing.temporaryName.empty()) {
    const std::string name = NameBeside(WorkKind::New, replacing.targetName, replacing.identity, System::UserId());
    if (const Failure failure = NameNew(file, name)) {
      if (failure.error == ENOENT || RenameRefused(failure.error)) return KeepInPlace(file);
      return failure;
    }
  }
  bool refused = false;
  if (const Failure failure = PutInPlace(file, refused)) return failure;
  // The copy that a refused rename leaves runs with the signals free again: it may take long.
  if (refused) return KeepInPlace(file);
  if (const Failure failure = FlushDirectory(replacing.directory)) return failure;
  ForgetReplacement(file);
  return {};
}
