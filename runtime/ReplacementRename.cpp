// Keeping a replacement by its rename over the old file: attributes and mode given after the last write, the flush,
// a name beside the old file, the check that the name still leads to the old file, the rename, the directory's flush.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "runtime/ErrorNumbers.h"
#include "runtime/PendingError.h"
#include "runtime/Replacement.h"
#include "runtime/TextFileInternal.h"
#include "system/FileAttributes.h"
#include "system/WorkFileNames.h"

namespace {

// Gives the complete new file a name beside the old one, so that it can be renamed over it. 0, or the errno.
int NameNew(TextFile& file, const std::string& name) {
  Replacement& replacing = file.replacing;
  const HeldSignals held;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string tried = attempt == 0 ? name : WithRandomTail(name, attempt);
    if (System::LinkHandle(file.handle, replacing.newDirectory, tried.c_str()) == 0) {
      replacing.temporaryName = tried;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

bool RenameRefused(int e) { return e == EPERM || e == EACCES || e == EBUSY; }

// The rename that puts the new file in the old one's place, with the name checked just before it. 0, the errno of
// a failure (recorded), or -1 when the rename was refused and the rewrite in place must do instead.
int PutInPlace(TextFile& file) {
  Replacement& replacing = file.replacing;
  const HeldSignals held;
  // A break that came while the new text went out stops the replacement here, and the old file stays; one that
  // comes from now on waits until the rename is done, which it then no longer undoes.
  if (SignalPending()) return FailReplacing(file, EINTR, "cannot replace"), EINTR;
  // The name must still lead to the file that was read, not to one that another user put there since.
  struct stat info;
  if (System::StatusAt(replacing.directory, replacing.targetName.c_str(), info) != 0) {
    return FailReplacing(file, errno, "cannot replace"), errno;
  }
  if (IdentityOf(info) != replacing.identity) {
    return FailReplacing(file, ESTALE, "cannot replace", " (the name leads to another file now)"), ESTALE;
  }
  if (System::RenameAt(replacing.directory, replacing.temporaryName.c_str(), replacing.targetName.c_str()) != 0) {
    if (RenameRefused(errno)) return -1;
    return FailReplacing(file, errno, "cannot replace"), errno;
  }
  replacing.temporaryName.clear();
  return 0;
}

// After the last write, which clears what only a privileged writer keeps: attributes, then the mode with its
// set-user-ID, set-group-ID and sticky bits, the flush, the name and the rename. What the new file cannot be given
// leaves the rewrite in place. False with the failure recorded.
}  // namespace

bool KeepByRename(TextFile& file) {
  Replacement& replacing = file.replacing;
  const int old = file.lock.handle >= 0 ? file.lock.handle : replacing.original;
  if (CopyAttributes(old, file.handle) != 0) return KeepInPlace(file);
  if (System::ChangeMode(file.handle, mode_t(replacing.mode)) != 0) {
    if (!CannotGive(errno)) return FailReplacing(file, errno, "cannot give the replacement the permissions of"), false;
    return KeepInPlace(file);
  }
  if (!FlushToDisk(file, file.handle, Flush::Whole)) return false;
  if (replacing.temporaryName.empty()) {
    const int e = NameNew(file, NameBeside(WorkKind::New, replacing.targetName, replacing.identity, System::UserId()));
    if (e == ENOENT || RenameRefused(e)) return KeepInPlace(file);
    if (e != 0) return FailReplacing(file, e, "cannot create a replacement for"), false;
  }
  const int put = PutInPlace(file);
  // The copy that a refused rename leaves runs with the signals free again: it may take long.
  if (put == -1) return KeepInPlace(file);
  if (put != 0) return false;
  if (!FlushDirectory(file, replacing.directory)) return false;
  ForgetReplacement(file);
  return true;
}
