// Making what a run wrote durable: a run ends normally only once its file's new text is on disk, and a flush that
// fails is a failing write like any other.
#include "textfile/TextFileInternal.h"

Failure FlushToDisk(int handle, Flush what) {
  const int flushed = what == Flush::Data ? System::DataSync(handle) : System::Sync(handle);
  // A handle that is no file (a FIFO, a device) has nothing to flush.
  if (flushed == 0 || errno == EINVAL) return {};
  return SystemFailed(errno, Request::Write, "cannot write", " to disk");
}

Failure FlushDirectory(int directory) {
  // A file system that cannot sync a directory (EINVAL) has nothing more to make durable, and a directory reached
  // by path only (EBADF) cannot be synced by us.
  if (System::Sync(directory) == 0 || errno == EINVAL || errno == EBADF) return {};
  return SystemFailed(errno, Request::Write, "cannot write the directory of", " to disk");
}
