// Finding a file's directory by handles: the name's directory, then one symbolic link after another.
#include "system/FileDirectory.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

#include "system/Paths.h"
#include "system/System.h"

namespace {

constexpr int MostLinks = 40;  // as many symbolic links as the kernel follows in one name

// The parts are views into path, so neither output may be the string behind path: the first assign
// would overwrite what the second reads.
void SplitInto(std::string_view path, std::string& directory, std::string& name) {
  const DirectoryAndName parts = SplitDirectory(path);
  directory.assign(parts.directory);
  name.assign(parts.name);
}

}  // namespace

int OpenDirectory(int at, const std::string& path) {
  const int directory = System::OpenAt(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Only EACCES is tried again: O_PATH needs no right to read the directory, and its handle still
  // serves as a start for the calls below.
  if (directory >= 0 || errno != EACCES) return directory;
  return System::OpenAt(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int FindDirectory(std::string_view path, const FileIdentity& identity, FileDirectory& found) {
  std::string directoryPath, name;
  SplitInto(path, directoryPath, name);
  int directory = OpenDirectory(AT_FDCWD, directoryPath);
  if (directory < 0) return errno;
  const auto closed = [&directory](int e) {
    System::Close(directory);
    return e;
  };
  // Each turn looks up name in directory, the one handle held: success passes it to found, to be
  // closed by its holder, and a failure closes it.
  for (int links = 0;; ++links) {
    struct stat info;
    int e = 0;
    if (System::StatusAt(directory, name.c_str(), info) != 0) {
      e = errno;
    } else if (!S_ISLNK(info.st_mode)) {
      if (IdentityOf(info) == identity) {
        found.handle = directory;
        found.name = name;
        return 0;
      }
      e = ESTALE;
    } else if (links == MostLinks) {
      e = ELOOP;
    }
    if (e != 0) return closed(e);
    std::string target(PATH_MAX, '\0');
    const ssize_t length = System::ReadLinkAt(directory, name.c_str(), target.data(), target.size());
    if (length < 0) return closed(errno);
    target.resize(std::size_t(length));
    if (target.find('/') == std::string::npos) {
      name = target;
      continue;
    }
    SplitInto(target, directoryPath, name);
    // A relative target starts from the link's own directory, so that handle is closed only after
    // this open, with errno saved first because the close may change it.
    const int next = OpenDirectory(directory, directoryPath);
    e = errno;
    System::Close(directory);
    if (next < 0) return e;
    directory = next;
  }
}
