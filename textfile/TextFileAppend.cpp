// Appending to a file that another program, one that ignores the lock, may shorten or lengthen meanwhile: each
// write, and the flush, first makes sure that the file still ends where this run left it, and nothing is ever
// written or cut beyond its end, which would fill it with NUL bytes.
#include "errors/ErrorNumbers.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFileInternal.h"

namespace {

// The length is not what this run expected: length, where it expected its own end at expected. One that ends within
// this run's own append is a file system that kept only part of what it took (sshfs on a full disk tells of it only
// at the close, as an input/output error): a failure of the writing. Otherwise another program changed it; where
// lines this run appended already stand before its text, they cannot be taken back, and that program may have
// appended some of the same names.
Failure Changed(const TextFile& file, std::uint64_t length, std::uint64_t expected) {
  if (length < expected && length >= file.writing.appendedFrom && expected > file.writing.appendedFrom) {
    return SystemFailed(EIO, Request::Write, "cannot append to",
                        " (the file system kept only part of what was written to it)");
  }
  const char* suffix = length < expected                      ? " (another program shortened it meanwhile)"
                       : expected > file.writing.appendedFrom ? " (another program lengthened it meanwhile, after "
                                                                "lines this run had appended: it may now list "
                                                                "names twice)"
                                                              : " (another program lengthened it meanwhile)";
  return SystemFailed(ESTALE, Request::Write, "cannot append to", suffix);
}

}  // namespace

Failure EndsWhereLeft(const TextFile& file) {
  struct stat info;
  if (System::Status(file.handle, info) != 0) return SystemFailed(errno, Request::Write, "cannot append to");
  if (std::uint64_t(info.st_size) == file.writing.offset) return {};
  return Changed(file, std::uint64_t(info.st_size), file.writing.offset);
}

Failure WroteAtTheEnd(TextFile& file, std::size_t written) {
  const off_t at = System::Position(file.handle);
  if (at < 0) return SystemFailed(errno, Request::Write, "cannot append to");
  if (std::uint64_t(at) == file.writing.offset) return {};
  // The length changed between the look before the write and the write: the bytes went to the end the file had. Where
  // that lay within this run's own append (a file system that kept only part of it), all from the append's start is
  // this run's to cut back; elsewhere only the bytes just written are, after another program's change.
  const std::uint64_t before = std::uint64_t(at) - written, expected = file.writing.offset - written;
  const Failure changed = Changed(file, before, expected);
  file.writing.offset = std::uint64_t(at);
  if (before < file.writing.appendedFrom || before > expected) file.writing.keepLength = before;
  return changed;
}

// A file read to its end without a Ctrl-Z has only its last byte read again: a second reading of a large index
// would take as long as the first.
Failure FindAppendPoint(TextFile& file, bool wasRead, std::uint64_t lengthRead, bool markMet) {
  std::uint64_t at = 0;
  std::uint64_t length = 0;
  char last = '\n';
  bool cut = false;
  if (wasRead && !markMet) {
    struct stat info;
    if (System::Status(file.handle, info) != 0) return SystemFailed(errno, Request::Read, "cannot read");
    length = at = std::uint64_t(info.st_size);
    if (length == lengthRead && length > 0 && System::ReadAt(file.handle, &last, 1, off_t(length - 1)) != 1) {
      return SystemFailed(errno, Request::Read, "cannot read");
    }
  }
  while (!wasRead || markMet) {
    // A large file takes a while: a pending break stops the search, and the caller's check acts on it.
    if (const Failure stopped = StopReadingForSignal()) return stopped;
    const ssize_t n = System::Read(file.handle, file.buffer.data(), file.buffer.size());
    if (n < 0) return SystemFailed(errno, Request::Read, "cannot read");
    if (n == 0) {
      length = at;
      break;
    }
    const std::size_t used = FindTextEnd(file.buffer.data(), std::size_t(n));
    if (used > 0) last = file.buffer[used - 1];
    at += used;
    if (used < std::size_t(n)) {
      length = at + std::uint64_t(n) - used;
      const std::string_view after{file.buffer.data() + used + 1, std::size_t(n) - used - 1};
      if (const Failure failure = OnlyPaddingFollows(file, at, after, false, length)) return failure;
      cut = true;
      break;
    }
  }
  if (wasRead && length != lengthRead) {
    return SystemFailed(ESTALE, Request::Write, "cannot append to",
                        " (another program changed its length since it was read)");
  }
  file.writing.offset = file.writing.keepLength = file.writing.appendedFrom = at;
  file.writing.appendsToFile = true;
  RegisterOpenOutput(&file);
  // The handle appends (O_APPEND): what is written goes to the end of the file, never beyond it.
  if (cut && System::Truncate(file.handle, off_t(at)) < 0) {
    return SystemFailed(errno, Request::Write, "cannot cut the end of text from");
  }
  file.writing.cutAtOpen = cut;
  file.writing.lineEndOwed = !IsLineEnd(last);
  return {};
}

Failure FinishAppend(const TextFile& file) {
  const WriteState& writing = file.writing;
  if (!writing.appendsToFile || (writing.offset == writing.keepLength && !writing.cutAtOpen)) return {};
  if (const Failure failure = EndsWhereLeft(file)) return failure;
  return FlushToDisk(file.handle, Flush::Data);
}
