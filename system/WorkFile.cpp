// Work files: O_TMPFILE, or the tool's name for them, made with the signals held until the name is dealt with.
#include "system/WorkFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

#include "system/PathDirectory.h"
#include "system/Signals.h"
#include "system/System.h"

namespace {

constexpr int Attempts = 100;

// The errors that say the file system cannot make a file without a name.
bool NoUnnamedFiles(int e) { return e == EOPNOTSUPP || e == EISDIR || e == EINVAL; }

}  // namespace

int MakeWorkFile(int at, const char* directory, const std::string& name, WorkKind kind, std::string& keptName) {
  keptName.clear();
  const int unnamed = System::OpenAt(at, directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0 || !NoUnnamedFiles(errno)) return unnamed;
  const HeldSignals held;
  const std::string prefix = std::string(directory) + "/";
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    const std::string tried = attempt == 0 ? name : WithRandomTail(name, unsigned(attempt));
    const std::string path = prefix + tried;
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

int OpenUnnamed(const char* directory, std::string_view indexName) {
  // Beside an index, one name serves all its work files: its runs are serialised, and each name goes at once. In a
  // directory that every user shares, the process's own.
  static unsigned made = 0;
  const std::string name =
      indexName.empty() || std::string_view(directory) == TemporaryDirectory()
          ? NameInTemporary(WorkKind::Work, System::UserId(), unsigned(System::ProcessId()), made++)
          : NameBeside(WorkKind::Work, SplitDirectory(indexName).name, 0, 0);
  std::string kept;
  return MakeWorkFile(AT_FDCWD, directory, name, WorkKind::Work, kept);
}

int OpenUnnamedNear(const char* directory, std::string_view indexName) {
  const int handle = OpenUnnamed(directory, indexName);
  if (handle >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) return handle;
  return OpenUnnamed(TemporaryDirectory(), indexName);
}

const char* TemporaryDirectory() {
  const char* temporary = std::getenv("TMPDIR");
  return temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
}
