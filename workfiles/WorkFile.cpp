// Work files: O_TMPFILE, or the tool's name for them, made with the signals held until the name is dealt with.
#include "workfiles/WorkFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

#include "system/Paths.h"
#include "system/Signals.h"
#include "system/System.h"

namespace {

// The errors that say the file system cannot make a file without a name.
bool NoUnnamedFiles(int e) { return e == EOPNOTSUPP || e == EISDIR || e == EINVAL; }

// An empty name, as for a run on no index, is replaced by a fresh one from the process's own
// counter. kept stays empty, since a Work file never reports a name.
int OpenUnnamed(const char* directory, const std::string& name) {
  const std::string named = name.empty() ? NameOfRunInTemporary() : name;
  std::string kept;
  return MakeWorkFile(AT_FDCWD, directory, named, WorkKind::Work, kept);
}

}  // namespace

int MakeWorkFile(int at, const char* directory, const std::string& name, WorkKind kind, std::string& keptName) {
  keptName.clear();
  const int unnamed = System::OpenAt(at, directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0 || !NoUnnamedFiles(errno)) return unnamed;
  const HeldSignals held;
  for (unsigned attempt = 0; attempt < NameAttempts; ++attempt) {
    // The tail is always added to the original name, so retries do not lengthen it: attempt 0
    // tries name, attempts 1 to 99 name plus a dot and sixteen characters.
    const std::string tried = attempt == 0 ? name : WithRandomTail(name, attempt);
    const std::string path = JoinPath(directory, tried);
    // O_EXCL turns an existing file or symbolic link into EEXIST, so another's file is never
    // opened here.
    const int created = System::OpenAt(at, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created >= 0) {
      if (kind == WorkKind::Work) {
        System::UnlinkAt(at, path.c_str());
      } else {
        keptName = tried;
      }
      return created;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int OpenUnnamedNear(const WorkPlace& place) {
  const bool temporary = place.besideName.empty();
  const int handle = OpenUnnamed(place.directory.c_str(), temporary ? place.temporaryName : place.besideName);
  // Only a refusal of permission or a read-only file system leads to the second directory; a full
  // disk (ENOSPC), say, is returned as it is.
  if (handle >= 0 || temporary || (errno != EACCES && errno != EPERM && errno != EROFS)) return handle;
  return OpenUnnamed(TemporaryDirectory(), place.temporaryName);
}

// The pointer may lead into the environment, so a later change to TMPDIR can invalidate it.
const char* TemporaryDirectory() {
  const char* temporary = std::getenv("TMPDIR");
  return temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
}
