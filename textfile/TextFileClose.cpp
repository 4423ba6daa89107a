// Closing TextFiles, and what an abandoned run leaves of the file a command has open for writing: an append cut
// back to the index's own text, a replacement given up.
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include "errors/ErrorNumbers.h"
#include "textfile/TextFileInternal.h"

namespace {

TextFile* OpenOutput = nullptr;

// Cuts the file that handle is open on back to writing.keepLength, flushed; true where it ends there now.
bool CutBack(int handle, const WriteState& writing) {
  // A file shorter than where the cut goes, or longer than this run's end, is left as it is: another program has
  // changed it, and a cut beyond its end would fill it with NUL bytes. One between the two holds only what this run
  // wrote since, or the part of it that the file system kept.
  struct stat info;
  if (System::Status(handle, info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::uint64_t length = std::uint64_t(info.st_size);
  if (length < writing.keepLength || length > writing.offset) return false;
  if (length == writing.keepLength) return true;
  return System::Truncate(handle, off_t(writing.keepLength)) == 0 && System::Sync(handle) == 0;
}

// After the close of an append failed: the append taken back through a handle of its own, where the name still
// leads to the locked file; true where it was.
bool TakeBackAppend(TextFile& file) {
  const int handle = OpenByName(file, O_WRONLY);
  if (handle < 0) return false;
  struct stat info;
  const bool same = System::Status(handle, info) == 0 && IdentityOf(info) == file.lock.identity;
  const bool cut = same && CutBack(handle, file.writing);
  return CloseHandle(handle) && cut;
}

// The words for a report of a failure whose append could not be taken back, with where the index's own text ends.
const char* TakeBackFailed(const TextFile& file) {
  static char suffix[128];
  std::snprintf(suffix, sizeof suffix, " (the lines appended could not be taken back: its own text ends at byte %llu)",
                static_cast<unsigned long long>(file.writing.keepLength));
  return suffix;
}

// Closes an open file, what its buffer holds sent and an append made durable first. A failed close comes after a
// failed send and is the failure, as PendingError would keep the later one. A file that shares standard output has
// its empty name, and so the words of standard output's own failure.
Failure CloseOpen(TextFile& file) {
  Failure failure;
  if (file.state == FileState::Writing) {
    if (file.writing.shared != nullptr) {
      failure = SendBuffer(*file.writing.shared);
    } else if (file.mode == WriteMode::Replace && !file.replacing.committed) {
      // A replacement closed without its commit keeps the old text.
      if (OpenOutput == &file) AbandonOutput(file);
    } else {
      failure = SendBuffer(file);
      if (!failure && OpenOutput == &file) failure = FinishAppend(file);
      // Only a command's own file is cut back; standard output keeps what it was sent.
      if (failure && OpenOutput == &file) AbandonOutput(file);
    }
    if (OpenOutput == &file) OpenOutput = nullptr;
  }
  if (file.writing.shared == nullptr && !CloseHandle(file.handle)) {
    const int e = errno;
    // A network file system may tell of a failed write only here (sshfs: a full disk on the server, as EIO): the
    // append is taken back all the same, through a handle of its own.
    const bool appended = file.state == FileState::Writing && file.mode == WriteMode::Append &&
                          file.writing.appendsToFile && file.writing.offset != file.writing.keepLength;
    failure =
        SystemFailed(e, Request::Other, "cannot close", appended && !TakeBackAppend(file) ? TakeBackFailed(file) : "");
  }
  file.handle = -1;
  file.writing.shared = nullptr;
  file.state = FileState::Closed;
  return failure;
}

}  // namespace

void RegisterOpenOutput(TextFile* file) { OpenOutput = file; }

Failure CloseBeforeOpening(TextFile& file) {
  if (file.state != FileState::Reading && file.state != FileState::Writing) return {};
  return CloseOpen(file);
}

void CloseFile(TextFile& file) {
  if (file.state != FileState::Reading && file.state != FileState::Writing) {
    return Settle(file, Failure{ErrorNumber::NotOpen, 0, "cannot close", " (it is not open)"});
  }
  if (const Failure failure = CloseOpen(file)) Settle(file, failure);
  ReleaseLock(file);
}

void AbandonOutput(TextFile& file) {
  // Held, so that no signal cuts the clean-up short.
  const HeldSignals held;
  if (file.mode == WriteMode::Replace && !file.replacing.direct) return DiscardReplacement(file);
  // Whole lines only: what a failing or interrupted send left of a line goes, and an append is undone whole.
  const WriteState& writing = file.writing;
  if (writing.offset != writing.keepLength) CutBack(file.handle, writing);
}

void AbandonOpenOutput() {
  if (OpenOutput == nullptr) return;
  TextFile* file = OpenOutput;
  OpenOutput = nullptr;
  AbandonOutput(*file);
}

void UnregisterOpenOutput(TextFile& file) {
  if (OpenOutput == &file) OpenOutput = nullptr;
}
