// The lock that serialises runs on one index file: taken at a TextFile's first opening by name, held until
// CloseFile, and always on the file that the name refers to once it is held.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "console/Progress.h"
#include "console/StandardError.h"
#include "errors/ErrorNumbers.h"
#include "textfile/TextFileInternal.h"
#include "workfiles/WorkFileNames.h"

namespace {

// A run that waits longer than this for another one says so, once.
constexpr long WaitBeforeSaying = 1000;  // milliseconds

Failure CannotLock(int e) { return SystemFailed(e, Request::Other, "cannot lock"); }

// Locks the open file description of handle, waiting for another run that holds it; a failure where the system
// refuses the lock or a signal to act on comes. The lock is only ever tried without blocking: a blocking flock
// would be a wait that a signal could slip past, between its look for the signal and the call.
Failure LockWaiting(const TextFile& file, int handle) {
  Attempts attempts;
  for (bool said = false;;) {
    if (System::Lock(handle, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno != EWOULDBLOCK) return CannotLock(errno);
    // On a terminal the status line tells how long the wait has been; the command's next step takes its place.
    if (attempts.waited == 0) ProgressStep(Step::Waiting, file.name);
    if (!said && attempts.waited >= WaitBeforeSaying) {
      ErrorLine().Add("waiting for another run that holds ").AddQuoted(file.name).Write();
      said = true;
    }
    if (!PauseBeforeAttempt(attempts)) return CannotLock(errno);
  }
}

// A handle, in holder, whose open file description holds the lock on the file that handle is open on. On NFS the
// lock is a byte-range lock, which the server grants only to a file open for writing: then the file is opened again
// for writing (which every command needs anyway) and that handle holds it. reading tells whether handle is open for
// reading, and becomes whether the holder is.
Failure TakeLock(TextFile& file, int handle, const FileIdentity& identity, bool& reading, int& holder) {
  const Failure locked = LockWaiting(file, handle);
  if (!locked) {
    holder = System::Duplicate(handle);
    return holder >= 0 ? Failure{} : CannotLock(errno);
  }
  if (locked.error != EBADF) return locked;
  reading = false;
  holder = OpenByName(file, O_WRONLY);
  if (holder < 0) return CannotLock(errno);
  struct stat info;
  const Failure failure = System::Status(holder, info) != 0 ? CannotLock(errno)
                          : IdentityOf(info) != identity    ? CannotLock(ESTALE)
                                                            : LockWaiting(file, holder);
  if (failure) {
    CloseHandle(holder);
    holder = -1;
  }
  return failure;
}

// The file closed after a failure of its opening.
Failure Closed(TextFile& file, const Failure& failure) {
  file.state = FileState::Closed;
  file.handle = -1;
  return failure;
}

// Opens the name; with created, where the file is missing it is made (exclusively, so that created tells whether
// this opening made it). -1 with errno set.
int OpenOrMake(const TextFile& file, int flags, bool* created) {
  if (created == nullptr || (flags & O_CREAT) == 0) return OpenByName(file, flags);
  *created = false;
  for (unsigned attempt = 0; attempt < NameAttempts; ++attempt) {
    const int made = OpenByName(file, flags | O_EXCL);
    if (made >= 0 || errno != EEXIST) {
      *created = made >= 0;
      return made;
    }
    // Another run made it first; it may remove it again before this one opens it.
    const int opened = OpenByName(file, flags & ~O_CREAT);
    if (opened >= 0 || errno != ENOENT) return opened;
  }
  return -1;
}

}  // namespace

Failure OpenLocked(TextFile& file, int flags, const char* suffix, struct stat& info, int& opened, bool* created) {
  for (;;) {
    const int handle = OpenOrMake(file, flags, created);
    if (handle < 0) return OpeningFailed(file, errno, suffix);
    const auto failed = [&](int e) {
      CloseHandle(handle);
      return OpeningFailed(file, e, suffix);
    };
    if (System::Status(handle, info) != 0) return failed(errno);
    // Only a stream keeps the O_NONBLOCK of its opening; a file is read and written as it always was.
    file.stream = System::IsStream(info);
    if (!file.stream && System::SetBlocking(handle, true) != 0) return failed(errno);
    const auto keep = [&] {
      opened = handle;
      return Failure{};
    };
    // Devices and FIFOs are streams, not files that runs share: they are never locked.
    if (!S_ISREG(info.st_mode)) return keep();
    const FileIdentity identity = IdentityOf(info);
    if (file.lock.handle >= 0) {
      // Locked by an earlier opening of this run: no other run has replaced the file since, but another program may.
      if (identity == file.lock.identity) return keep();
      // An overlay file system copies a file of its lower layer up when it is first opened for writing, and from
      // then on the file tells of another inode, through the handle that holds the lock too: the same file.
      struct stat locked;
      if (System::Status(file.lock.handle, locked) == 0 && IdentityOf(locked) == identity) {
        file.lock.copyUp = FileLock::CopyUp{true, file.lock.identity, std::int64_t(info.st_ctim.tv_sec),
                                            std::int64_t(info.st_ctim.tv_nsec)};
        file.lock.identity = identity;
        return keep();
      }
      CloseHandle(handle);
      return OpeningFailed(file, ESTALE, " (another program replaced it meanwhile)");
    }
    bool readable = (flags & O_ACCMODE) != O_WRONLY;
    int held = -1;
    if (const Failure failure = TakeLock(file, handle, identity, readable, held)) {
      CloseHandle(handle);
      return Closed(file, failure);
    }
    // A run that held the lock until now may have put a new file in the old one's place: then that one is opened
    // and locked in turn. A name that no longer refers to anything is opened anew too, which reports it.
    struct stat named;
    if (System::StatusOfPath(file.name.c_str(), named) == 0 && IdentityOf(named) == identity) {
      file.lock = FileLock{held, identity, readable, {}};
      Failure failure = ResumeInterruptedWork(file, info);
      if (!failure && System::Status(handle, info) != 0) {
        failure = SystemFailed(errno, Request::Other, "cannot open", suffix);
      }
      if (failure) {
        CloseHandle(handle);
        return Closed(file, failure);
      }
      return keep();
    }
    CloseHandle(held);
    CloseHandle(handle);
  }
}

void ReleaseLock(TextFile& file) {
  if (file.lock.handle >= 0) CloseHandle(file.lock.handle);
  file.lock = FileLock{};
}
