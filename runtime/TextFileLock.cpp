// The lock that serialises runs on one index file: taken at a TextFile's first opening by name, held until
// CloseFile, and always on the file that the name refers to once it is held.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "runtime/ErrorNumbers.h"
#include "runtime/PendingError.h"
#include "runtime/Progress.h"
#include "runtime/StandardError.h"
#include "runtime/TextFileInternal.h"

namespace {

// A run that waits longer than this for another one says so, once.
constexpr long WaitBeforeSaying = 1000;  // milliseconds

// Locks the open file description of handle, waiting for another run that holds it; false, with errno set, when
// the system refuses the lock or a signal to act on comes. The lock is only ever tried without blocking: a
// blocking flock would be a wait that a signal could slip past, between its look for the signal and the call.
bool LockWaiting(const TextFile& file, int handle) {
  Attempts attempts;
  for (bool said = false;;) {
    if (System::Lock(handle, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    // On a terminal the status line tells how long the wait has been; the command's next step takes its place.
    if (attempts.waited == 0) ProgressStep(Step::Waiting, file.name);
    if (!said && attempts.waited >= WaitBeforeSaying) {
      ErrorLine().Add("waiting for another run that holds ").AddQuoted(file.name).Write();
      said = true;
    }
    if (!PauseBeforeAttempt(attempts)) return false;
  }
}

// A handle whose open file description holds the lock on the file that handle is open on; -1 with the failure
// recorded. On NFS the lock is a byte-range lock, which the server grants only to a file open for writing: then
// the file is opened again for writing (which every command needs anyway) and that handle holds it. reading tells
// whether handle is open for reading, and becomes whether the holder is.
int TakeLock(TextFile& file, int handle, const FileIdentity& identity, bool& reading) {
  int holder = -1;
  int e = 0;
  if (LockWaiting(file, handle)) {
    holder = System::Duplicate(handle);
    e = errno;
  } else if ((e = errno) == EBADF) {
    reading = false;
    holder = OpenByName(file, O_WRONLY);
    e = errno;
    struct stat info;
    if (holder >= 0 && System::Status(holder, info) != 0) {
      e = errno;
    } else if (holder >= 0 && IdentityOf(info) != identity) {
      e = ESTALE;
    } else if (holder >= 0 && LockWaiting(file, holder)) {
      return holder;
    } else if (holder >= 0) {
      e = errno;
    }
    if (holder >= 0) CloseHandle(holder);
    holder = -1;
  }
  if (holder < 0) Fail(file, ErrorNumberFor(e, Request::Other), "cannot lock", "", e);
  return holder;
}

}  // namespace

namespace {

// Opens the name; with created, where the file is missing it is made (exclusively, so that created tells whether
// this opening made it). -1 with errno set.
int OpenOrMake(const TextFile& file, int flags, bool* created) {
  if (created == nullptr || (flags & O_CREAT) == 0) return OpenByName(file, flags);
  *created = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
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

int OpenLocked(TextFile& file, int flags, const char* suffix, struct stat& info, bool* created) {
  for (;;) {
    const int handle = OpenOrMake(file, flags, created);
    if (handle < 0) {
      FailOpening(file, errno, suffix);
      return -1;
    }
    if (System::Status(handle, info) != 0) {
      const int e = errno;
      CloseHandle(handle);
      FailOpening(file, e, suffix);
      return -1;
    }
    // Only a stream keeps the O_NONBLOCK of its opening; a file is read and written as it always was.
    file.stream = System::IsStream(info);
    if (!file.stream && System::SetBlocking(handle, true) != 0) {
      const int e = errno;
      CloseHandle(handle);
      FailOpening(file, e, suffix);
      return -1;
    }
    // Devices and FIFOs are streams, not files that runs share: they are never locked.
    if (!S_ISREG(info.st_mode)) return handle;
    const FileIdentity identity = IdentityOf(info);
    if (file.lock.handle >= 0) {
      // Locked by an earlier opening of this run: no other run has replaced the file since, but another program may.
      if (identity == file.lock.identity) return handle;
      // An overlay file system copies a file of its lower layer up when it is first opened for writing, and from
      // then on the file tells of another inode, through the handle that holds the lock too: the same file.
      struct stat locked;
      if (System::Status(file.lock.handle, locked) == 0 && IdentityOf(locked) == identity) {
        file.lock.copyUp = FileLock::CopyUp{true, file.lock.identity, std::int64_t(info.st_ctim.tv_sec),
                                            std::int64_t(info.st_ctim.tv_nsec)};
        file.lock.identity = identity;
        return handle;
      }
      CloseHandle(handle);
      FailOpening(file, ESTALE, " (another program replaced it meanwhile)");
      return -1;
    }
    bool readable = (flags & O_ACCMODE) != O_WRONLY;
    const int held = TakeLock(file, handle, identity, readable);
    if (held < 0) {
      CloseHandle(handle);
      file.state = FileState::Closed;
      return -1;
    }
    // A run that held the lock until now may have put a new file in the old one's place: then that one is opened
    // and locked in turn. A name that no longer refers to anything is opened anew too, which reports it.
    struct stat named;
    if (System::StatusOfPath(file.name.c_str(), named) == 0 && IdentityOf(named) == identity) {
      file.lock = FileLock{held, identity, readable, {}};
      if (!ResumeInterruptedWork(file, info) || System::Status(handle, info) != 0) {
        const int e = errno;
        if (PendingError == 0) Fail(file, ErrorNumberFor(e, Request::Other), "cannot open", suffix, e);
        CloseHandle(handle);
        file.state = FileState::Closed;
        return -1;
      }
      return handle;
    }
    CloseHandle(held);
    CloseHandle(handle);
  }
}

void ReleaseLock(TextFile& file) {
  if (file.lock.handle >= 0) CloseHandle(file.lock.handle);
  file.lock = FileLock{};
}
