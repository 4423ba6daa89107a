// Replacing a file: the new text goes to a new file in the old one's directory, which takes the old one's place once
// it is complete and durable, so that a failure, a break or a kill at any point leaves the old file as it was.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/ErrorNumbers.h"
#include "runtime/PathDirectory.h"
#include "runtime/PendingError.h"
#include "runtime/TextFileInternal.h"

namespace {

constexpr std::size_t NameMax = 255;
constexpr int MostLinks = 40;  // as many symbolic links as the kernel follows in one name

void FailReplacing(TextFile& file, int e, const char* action, const char* suffix = "") {
  Fail(file, ErrorNumberFor(e, Request::Write), action, suffix, e);
}

void CloseIfOpen(int& handle) {
  if (handle >= 0) CloseHandle(handle);
  handle = -1;
}

void Forget(TextFile& file) {
  CloseIfOpen(file.replacing.directory);
  CloseIfOpen(file.replacing.original);
  file.replacing.temporaryName.clear();
}

std::string TemporaryName(std::string_view base, unsigned attempt) {
  static const char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::uint64_t seed = System::ClockNanoseconds() * 2654435761u ^ std::uint64_t(System::ProcessId()) << 20 ^
                       attempt * 0x9E3779B97F4A7C15ull;
  std::string name = ".";
  name.append(base.substr(0, NameMax - 8));
  name += '.';
  for (int i = 0; i < 6; ++i) {
    name += Digits[seed % 62];
    seed /= 62;
  }
  return name;
}

// The file itself is rewritten where a new file could not keep what the user has: another hard link would keep
// the old text, a device or a FIFO is no file to rename over, a directory without room for a new file, an owner
// that this user cannot give a new file. These are the only cases in which a failure can still cut the file.
void RewriteInPlace(TextFile& file) {
  Replacement& replacing = file.replacing;
  CloseIfOpen(replacing.directory);
  replacing.inPlace = true;
  file.handle = replacing.original;
  replacing.original = -1;
  if (System::Truncate(file.handle, 0) < 0 && errno != EINVAL) {
    FailReplacing(file, errno, "cannot open", " for writing");
  }
  file.writing.toTerminal = System::IsTerminal(file.handle);
  RegisterOpenOutput(&file);
}

// A directory for the new file: opened for reading where it may be, so that it can be flushed, and by path only
// where this user may search and write it but not read it.
int OpenDirectory(int at, const std::string& path) {
  const int directory = System::OpenAt(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0 || errno != EACCES) return directory;
  return System::OpenAt(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void SplitAtLastSlash(std::string_view path, std::string& directory, std::string& name) {
  const DirectoryAndName parts = SplitDirectory(path);
  directory.assign(parts.directory);
  name.assign(parts.name);
}

// Finds, by handles from the name that was given, the directory that holds the file that was opened and its name
// there; a symbolic link is followed one step at a time, so that a link stays a link and its target is replaced.
// No absolute path is built, so no length limit applies. 0, or the errno of the failure: ESTALE when the name no
// longer leads to that file (another user swapped a directory of the path, say).
int FindDirectory(TextFile& file, const FileIdentity& identity) {
  Replacement& replacing = file.replacing;
  std::string directoryPath, name;
  SplitAtLastSlash(file.name, directoryPath, name);
  int directory = OpenDirectory(AT_FDCWD, directoryPath);
  if (directory < 0) return errno;
  for (int links = 0;; ++links) {
    struct stat info;
    int e = 0;
    if (System::StatusAt(directory, name.c_str(), info) != 0) {
      e = errno;
    } else if (!S_ISLNK(info.st_mode)) {
      if (IdentityOf(info) == identity) {
        replacing.directory = directory;
        replacing.targetName = name;
        return 0;
      }
      e = ESTALE;
    } else if (links == MostLinks) {
      e = ELOOP;
    }
    if (e != 0) {
      CloseHandle(directory);
      return e;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = System::ReadLinkAt(directory, name.c_str(), target.data(), target.size());
    if (length < 0) {
      e = errno;
      CloseHandle(directory);
      return e;
    }
    target.resize(std::size_t(length));
    if (target.find('/') == std::string::npos) {
      name = target;
      continue;
    }
    SplitAtLastSlash(target, directoryPath, name);
    const int next = OpenDirectory(directory, directoryPath);
    e = errno;
    CloseHandle(directory);
    if (next < 0) return e;
    directory = next;
  }
}

// The new file in that directory: without a name where the file system allows it, so that a kill leaves nothing,
// otherwise under a temporary name that is registered for removal in the same step. -1 with errno set.
int CreateNew(TextFile& file) {
  Replacement& replacing = file.replacing;
  const int unnamed = System::OpenAt(replacing.directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
    if (unnamed >= 0) {
      file.handle = unnamed;
      RegisterOpenOutput(&file);
    }
    return unnamed;
  }
  HeldSignals held;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName(replacing.targetName, attempt);
    const int created = System::OpenAt(replacing.directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created >= 0) {
      replacing.temporaryName = name;
      file.handle = created;
      RegisterOpenOutput(&file);
      return created;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Gives up the new file (it has no name, or its name goes) for a rewrite in place.
void DiscardNew(TextFile& file) {
  Replacement& replacing = file.replacing;
  if (!replacing.temporaryName.empty()) {
    System::UnlinkAt(replacing.directory, replacing.temporaryName.c_str());
    replacing.temporaryName.clear();
  }
  CloseIfOpen(file.handle);
}

// The names in the list of a file's extended attributes; empty where its file system keeps none.
bool ListAttributes(int handle, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = System::ListAttributes(handle, nullptr, 0);
    if (size < 0) {
      names.clear();
      return errno == ENOTSUP;
    }
    names.resize(std::size_t(size));
    if (size == 0) return true;
    const ssize_t listed = System::ListAttributes(handle, names.data(), names.size());
    if (listed >= 0) {
      names.resize(std::size_t(listed));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool Listed(const std::vector<char>& names, std::string_view name) {
  for (std::size_t at = 0; at < names.size();) {
    const std::string_view listed(names.data() + at);
    if (listed == name) return true;
    at += listed.size() + 1;
  }
  return false;
}

// The old file's extended attributes, POSIX ACLs among them, on the new one, and none that it lacks (such as an
// ACL that the new file took from its directory). Done after the last write, which would remove file capabilities.
bool CopyAttributes(int from, int to) {
  std::vector<char> wanted, present, value;
  if (!ListAttributes(from, wanted) || !ListAttributes(to, present)) return false;
  for (std::size_t at = 0; at < present.size();) {
    const char* name = present.data() + at;
    at += std::string_view(name).size() + 1;
    if (!Listed(wanted, name) && System::RemoveAttribute(to, name) != 0 && errno != ENODATA) {
      return false;
    }
  }
  for (std::size_t at = 0; at < wanted.size();) {
    const char* name = wanted.data() + at;
    at += std::string_view(name).size() + 1;
    ssize_t size;
    for (;;) {
      size = System::GetAttribute(from, name, nullptr, 0);
      if (size < 0) break;
      value.resize(std::size_t(size));
      size = System::GetAttribute(from, name, value.data(), value.size());
      if (size >= 0 || errno != ERANGE) break;
    }
    if (size < 0) return false;
    if (System::SetAttribute(to, name, value.data(), std::size_t(size)) != 0) return false;
  }
  return true;
}

// Gives the complete new file a name beside the old one, so that it can be renamed over it: a handle alone may be
// linked by a process with the privilege to, otherwise through its entry in /proc. 0, or the errno.
int NameNew(TextFile& file) {
  Replacement& replacing = file.replacing;
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", file.handle);
  HeldSignals held;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName(replacing.targetName, attempt);
    int linked = System::LinkAt(file.handle, "", replacing.directory, name.c_str(), AT_EMPTY_PATH);
    if (linked != 0 && (errno == ENOENT || errno == EPERM)) {
      linked = System::LinkAt(AT_FDCWD, path, replacing.directory, name.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (linked == 0) {
      replacing.temporaryName = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The old file's own attributes stay. A write by a user without the privilege clears its set-user-ID and
// set-group-ID bits: they are given back where this user may.
bool FinishInPlace(TextFile& file) {
  const Replacement& replacing = file.replacing;
  if (!FlushToDisk(file, file.handle, Flush::Whole)) return false;
  struct stat info;
  if (System::Status(file.handle, info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) != replacing.mode) {
    System::ChangeMode(file.handle, mode_t(replacing.mode));
  }
  Forget(file);
  return true;
}

// The last resort once the new file is complete but cannot take the old one's place: its text is copied into the
// old file, whole lines at a time, so that a failure leaves whole lines.
bool RewriteFromNew(TextFile& file) {
  Replacement& replacing = file.replacing;
  const int from = file.handle;
  // The new file's name goes first; where it cannot, the old file is left as it is and the failure told.
  if (!replacing.temporaryName.empty()) {
    if (System::UnlinkAt(replacing.directory, replacing.temporaryName.c_str()) != 0) {
      FailReplacing(file, errno, "cannot remove the new file beside");
      return false;
    }
    replacing.temporaryName.clear();
  }
  replacing.inPlace = true;
  file.handle = replacing.original;
  replacing.original = -1;
  file.writing.offset = file.writing.keepLength = 0;
  file.position = 0;
  bool copied = System::Truncate(file.handle, 0) == 0;
  if (!copied) FailReplacing(file, errno, "cannot write");
  for (off_t at = 0; copied;) {
    const ssize_t n = System::ReadAt(from, file.buffer.data() + file.position, file.buffer.size() - file.position, at);
    if (n < 0) {
      FailReplacing(file, errno, "cannot read the new text of");
      copied = false;
      break;
    }
    if (n == 0 && file.position == 0) break;
    at += n;
    const std::size_t filled = file.position + std::size_t(n);
    std::size_t whole = filled;
    if (n > 0) {
      while (whole > 0 && file.buffer[whole - 1] != '\n') --whole;
      if (whole == 0) whole = filled;  // a line longer than the buffer goes out in parts
    }
    file.position = whole;
    copied = SendBuffer(file);
    std::copy(file.buffer.begin() + std::ptrdiff_t(whole), file.buffer.begin() + std::ptrdiff_t(filled),
              file.buffer.begin());
    file.position = filled - whole;
  }
  CloseHandle(from);
  return copied && FinishInPlace(file);
}

bool Refused(int e) { return e == EPERM || e == EACCES || e == EBUSY; }

}  // namespace

void OpenForReplacing(TextFile& file) {
  if (!BeginOpening(file, FileState::Writing)) return;
  file.mode = WriteMode::Replace;
  if (file.name.empty()) return ShareStandardOutput(file);
  Replacement& replacing = file.replacing;
  // Open for writing, though nothing is written to it unless it is rewritten in place: a file the user may not
  // write stays as it is, though a rename in a writable directory could replace it. It must be the file that was
  // read and locked.
  struct stat info;
  replacing.original = OpenLocked(file, O_WRONLY, " for writing", info);
  if (replacing.original < 0) return;
  replacing.identity = IdentityOf(info);
  replacing.mode = info.st_mode & 07777;
  replacing.owner = info.st_uid;
  replacing.group = info.st_gid;
  if (!S_ISREG(info.st_mode) || info.st_nlink > 1) return RewriteInPlace(file);
  if (const int e = FindDirectory(file, replacing.identity); e != 0) {
    file.state = FileState::Closed;
    Forget(file);
    if (e == ESTALE) return FailReplacing(file, e, "cannot replace", " (the name leads to another file now)");
    return FailReplacing(file, e, "cannot open", " for writing");
  }
  if (CreateNew(file) < 0) {
    const int e = errno;
    if (e == EACCES || e == EPERM || e == EROFS) return RewriteInPlace(file);
    file.state = FileState::Closed;
    Forget(file);
    return FailReplacing(file, e, "cannot create a replacement for");
  }
  // Locked before it can be opened by name: after the rename, a run that opens the name waits for this one.
  if (System::Lock(file.handle, LOCK_EX | LOCK_NB) != 0) {
    return FailReplacing(file, errno, "cannot lock the replacement for");
  }
  // The new file has the old one's owner and group, or the old file is rewritten: handed to this user, the file
  // would change who may read and write it.
  if (System::ChangeOwner(file.handle, replacing.owner, replacing.group) != 0) {
    const int e = errno;
    if (e != EPERM && e != EINVAL) return FailReplacing(file, e, "cannot give the replacement the owner of");
    DiscardNew(file);
    return RewriteInPlace(file);
  }
}

void StartWriteBack(TextFile& file) {
  // In steps large enough that the requests cost nothing next to the writing; a failure shows at the flush.
  constexpr std::uint64_t Step = std::uint64_t(8) << 20;
  std::uint64_t& from = file.replacing.writeBackFrom;
  if (file.writing.offset - from < Step) return;
  System::StartWriteBack(file.handle, off_t(from), off_t(file.writing.offset - from));
  from = file.writing.offset;
}

namespace {

bool FinishReplacement(TextFile& file) {
  Replacement& replacing = file.replacing;
  if (replacing.inPlace) return FinishInPlace(file);
  // After the last write, which clears what only a privileged writer keeps: attributes, then the mode with its
  // set-user-ID, set-group-ID and sticky bits. What cannot be given to the new file leaves the rewrite in place.
  const int old = file.lock.handle >= 0 ? file.lock.handle : replacing.original;
  if (!CopyAttributes(old, file.handle)) return RewriteFromNew(file);
  if (System::ChangeMode(file.handle, mode_t(replacing.mode)) != 0) {
    if (!Refused(errno)) {
      FailReplacing(file, errno, "cannot give the replacement the permissions of");
      return false;
    }
    return RewriteFromNew(file);
  }
  if (!FlushToDisk(file, file.handle, Flush::Whole)) return false;
  if (replacing.temporaryName.empty()) {
    const int e = NameNew(file);
    if (e == ENOENT || Refused(e)) return RewriteFromNew(file);
    if (e != 0) {
      FailReplacing(file, e, "cannot create a replacement for");
      return false;
    }
  }
  bool refused = false;
  {
    HeldSignals held;
    // A break that came while the new text went out stops the replacement here, and the old file stays; one that
    // comes from now on waits until the rename is done, which it then no longer undoes.
    if (SignalPending()) {
      FailReplacing(file, EINTR, "cannot replace");
      return false;
    }
    // The name must still lead to the file that was read, not to one that another user put there since.
    struct stat info;
    if (System::StatusAt(replacing.directory, replacing.targetName.c_str(), info) != 0) {
      FailReplacing(file, errno, "cannot replace");
      return false;
    }
    if (IdentityOf(info) != replacing.identity) {
      FailReplacing(file, ESTALE, "cannot replace", " (the name leads to another file now)");
      return false;
    }
    if (System::RenameAt(replacing.directory, replacing.temporaryName.c_str(), replacing.targetName.c_str()) != 0) {
      refused = Refused(errno);
      if (!refused) {
        FailReplacing(file, errno, "cannot replace");
        return false;
      }
    } else {
      replacing.temporaryName.clear();
    }
  }
  // The copy that a refused rename leaves runs with the signals free again: it may take long.
  if (refused) return RewriteFromNew(file);
  const bool durable = FlushDirectory(file, replacing.directory);
  Forget(file);
  return durable;
}

}  // namespace

void CommitReplacement(TextFile& file) {
  if (PendingError != 0) return;
  if (file.state != FileState::Writing || file.mode != WriteMode::Replace) {
    return Fail(file, ErrorNumber::NotOpenForWriting, "cannot replace", " (it is not open for replacing)");
  }
  Replacement& replacing = file.replacing;
  replacing.committed = true;
  // Standard output has no old text: what was written to it is all there is.
  if (file.writing.shared != nullptr) return;
  if (SendBuffer(file) && FinishReplacement(file)) return UnregisterOpenOutput(file);
  AbandonOutput(file);
  UnregisterOpenOutput(file);
}

void RemoveReplacement(TextFile& file) {
  Replacement& replacing = file.replacing;
  if (!replacing.temporaryName.empty()) {
    System::UnlinkAt(replacing.directory, replacing.temporaryName.c_str());
  }
  Forget(file);
}
