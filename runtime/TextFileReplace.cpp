// Replacing a file: the new text goes to a new file beside it, which is made durable and renamed over the old one,
// so that a failure or a break at any point leaves the old file exactly as it was.
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/ErrorNumbers.h"
#include "runtime/PendingError.h"
#include "runtime/TextFileInternal.h"

namespace {

constexpr std::size_t NameMax = 255;

// The file itself is rewritten where a rename could not keep what the user has: another hard link would keep
// the old text, a device or a FIFO is no file to rename over, and a directory we may not write has no room for a
// new file. These are the only cases in which a failure can still cut the file.
void RewriteInPlace(TextFile& file, int handle) {
  file.inPlace = true;
  file.handle = handle;
  if (Retrying([&] { return ftruncate(handle, 0); }) < 0 && errno != EINVAL) {
    Fail(file, ErrorNumberFor(errno, Request::Write), "cannot open", " for writing", errno);
  }
  file.toTerminal = isatty(handle) == 1;
  RegisterOpenOutput(&file);
}

std::string ReplacementName(std::string_view base, unsigned attempt) {
  static const char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long seed = (unsigned long long)now.tv_nsec * 2654435761u ^ (unsigned long long)getpid() << 20 ^
                            (unsigned long long)now.tv_sec ^ attempt * 0x9E3779B97F4A7C15ull;
  std::string name = ".";
  name.append(base.substr(0, NameMax - 8));
  name += '.';
  for (int i = 0; i < 6; ++i) {
    name += Digits[seed % 62];
    seed /= 62;
  }
  return name;
}

void Forget(TextFile& file) {
  if (file.directory >= 0) close(file.directory);
  file.directory = -1;
  file.replacementName.clear();
}

}  // namespace

void OpenForReplacing(TextFile& file) {
  if (!BeginOpening(file, FileState::Writing)) return;
  file.mode = WriteMode::Replace;
  if (file.name.empty()) return ShareStandardOutput(file);
  struct stat info;
  if (Retrying([&] { return stat(file.name.c_str(), &info); }) != 0) return FailOpening(file, errno, " for writing");
  if (!S_ISREG(info.st_mode)) {
    const int handle = OpenByName(file, O_WRONLY | O_TRUNC);
    if (handle < 0) return FailOpening(file, errno, " for writing");
    return RewriteInPlace(file, handle);
  }
  // A file the user may not write stays as it is, though a rename in a writable directory could replace it.
  const int handle = OpenByName(file, O_WRONLY);
  if (handle < 0) return FailOpening(file, errno, " for writing");
  if (info.st_nlink > 1) return RewriteInPlace(file, handle);

  // A symbolic link stays a link: its target is the file that is replaced, in the target's own directory.
  char* resolved = nullptr;
  while ((resolved = realpath(file.name.c_str(), nullptr)) == nullptr && errno == EINTR) PollSignals();
  if (resolved == nullptr) {
    const int e = errno;
    CloseHandle(handle);
    return FailOpening(file, e, " for writing");
  }
  const std::string target(resolved);
  free(resolved);
  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == 0 ? "/" : target.substr(0, slash);
  file.targetName = target.substr(slash + 1);

  file.directory = Retrying([&] { return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // A directory we may write and search but not read is still a place for the new file, reached by path only.
  if (file.directory < 0 && errno == EACCES) {
    file.directory = Retrying([&] { return open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  }
  int created = -1;
  int refusal = errno;
  if (file.directory >= 0) {
    // Created and registered for removal in one step that no break can divide.
    HeldSignals held;
    for (unsigned attempt = 0; attempt < 100 && created < 0; ++attempt) {
      file.replacementName = ReplacementName(file.targetName, attempt);
      created = openat(file.directory, file.replacementName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      refusal = errno;
      if (created < 0 && refusal != EEXIST && refusal != EINTR) break;
    }
    if (created >= 0) {
      file.handle = created;
      RegisterOpenOutput(&file);
    }
  }
  if (created < 0) {
    Forget(file);
    if (refusal == EACCES || refusal == EPERM || refusal == EROFS) return RewriteInPlace(file, handle);
    CloseHandle(handle);
    file.state = FileState::Closed;
    file.handle = -1;
    Fail(file, ErrorNumberFor(refusal, Request::Write), "cannot create a replacement for", "", refusal);
    return;
  }
  CloseHandle(handle);
  // The owner only where the process may set it; the group where the owner may choose it.
  if (Retrying([&] { return fchown(created, info.st_uid, info.st_gid); }) != 0 &&
      Retrying([&] { return fchown(created, uid_t(-1), info.st_gid); }) != 0) {
    // the replacement keeps the process's own owner and group
  }
  Retrying([&] { return fchmod(created, info.st_mode & 07777); });
}

void StartWriteBack(TextFile& file) {
  // In steps large enough that the requests cost nothing next to the writing; a failure shows at the flush.
  constexpr std::uint64_t Step = std::uint64_t(8) << 20;
  if (file.offset - file.writeBackFrom < Step) return;
  sync_file_range(file.handle, off_t(file.writeBackFrom), off_t(file.offset - file.writeBackFrom),
                  SYNC_FILE_RANGE_WRITE);
  file.writeBackFrom = file.offset;
}

bool FinishReplacement(TextFile& file) {
  if (Retrying([&] { return fsync(file.handle); }) < 0) {
    Fail(file, ErrorNumberFor(errno, Request::Write), "cannot write", " to disk", errno);
    return false;
  }
  {
    HeldSignals held;
    // A break that came while the new text went out ends the program here, and the old file stays; one that comes
    // from now on waits until the rename is done, which it then no longer undoes.
    PollSignals();
    const int renamed = Retrying([&] {
      return renameat(file.directory, file.replacementName.c_str(), file.directory, file.targetName.c_str());
    });
    if (renamed != 0) {
      Fail(file, ErrorNumberFor(errno, Request::Write), "cannot replace", "", errno);
      return false;
    }
    file.replacementName.clear();
  }
  // A file system that cannot sync a directory (EINVAL) has nothing more to make durable, and a directory reached
  // by path only (EBADF) cannot be synced by us.
  const bool durable = Retrying([&] { return fsync(file.directory); }) == 0 || errno == EINVAL || errno == EBADF;
  if (!durable) Fail(file, ErrorNumberFor(errno, Request::Write), "cannot write the directory of", " to disk", errno);
  Forget(file);
  return durable;
}

void RemoveReplacement(TextFile& file) {
  if (!file.replacementName.empty()) {
    Retrying([&] { return unlinkat(file.directory, file.replacementName.c_str(), 0); });
  }
  Forget(file);
}
