// Making what a run wrote durable: a run ends normally only once its file's new text is on disk, and a flush that
// fails is a failing write like any other.
#include "textfile/TextFileInternal.h"

Failure FlushToDisk(int handle, Flush what) {
  if ((what == Flush::Data ? System::DataSync(handle) : System::Sync(handle)) == 0) return {};
  return SystemFailed(errno, Request::Write, "cannot write", " to disk");
}

Failure FlushDirectory(int directory) {
  // A directory reached by path only (EBADF) cannot be synced by us.
  if (System::Sync(directory) == 0 || errno == EBADF) return {};
  return SystemFailed(errno, Request::Write, "cannot write the directory of", " to disk");
}
