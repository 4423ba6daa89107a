// Unnamed files: O_TMPFILE, or a file whose name is removed as soon as it is made, with the signals held meanwhile.
#include "runtime/TemporaryFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>

#include "runtime/Signals.h"
#include "runtime/System.h"

// Yields a handle to a file that no directory lists, using the create-and-unlink loop only when
// errno shows that O_TMPFILE is not supported. OpenUnnamedNear tries a second directory only after
// a refusal (EACCES, EPERM, EROFS); another error, such as ENOSPC, goes straight back to the
// caller.
int OpenUnnamed(const char* directory) {
  const int unnamed = System::OpenAt(AT_FDCWD, directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // EISDIR is what a kernel that does not know O_TMPFILE answers, since the flag includes
  // O_DIRECTORY.
  if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return unnamed;
  const HeldSignals held;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "/.tolvenix-run.%d.%llu.%u", System::ProcessId(),
                  static_cast<unsigned long long>(System::ClockNanoseconds()), attempt);
    const std::string path = std::string(directory) + name;
    const int created = System::Open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created >= 0) {
      System::UnlinkAt(AT_FDCWD, path.c_str());
      return created;
    }
    // Only a name already taken is worth another attempt, whose number changes the name.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int OpenUnnamedNear(const char* directory) {
  const int handle = OpenUnnamed(directory);
  if (handle >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) return handle;
  return OpenUnnamed(TemporaryDirectory());
}

const char* TemporaryDirectory() {
  const char* temporary = std::getenv("TMPDIR");
  return temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
}
