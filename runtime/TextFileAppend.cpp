// Appending to a file that another program, one that ignores the lock, may shorten or lengthen meanwhile: each
// write, and the flush, first makes sure that the file still ends where this run left it, and nothing is ever
// written or cut beyond its end, which would fill it with NUL bytes.
#include "runtime/ErrorNumbers.h"
#include "runtime/TextFileInternal.h"

bool LengthIs(int handle, std::uint64_t length) {
  struct stat info;
  return System::Status(handle, info) == 0 && S_ISREG(info.st_mode) && std::uint64_t(info.st_size) == length;
}

namespace {

void FailChanged(TextFile& file, std::uint64_t length) {
  Fail(file, ErrorNumberFor(ESTALE, Request::Write), "cannot append to",
       length < file.writing.offset ? " (another program shortened it meanwhile)"
                                    : " (another program lengthened it meanwhile)",
       ESTALE);
}

}  // namespace

bool EndsWhereLeft(TextFile& file) {
  struct stat info;
  if (System::Status(file.handle, info) != 0) {
    Fail(file, ErrorNumberFor(errno, Request::Write), "cannot append to", "", errno);
    return false;
  }
  if (std::uint64_t(info.st_size) == file.writing.offset) return true;
  FailChanged(file, std::uint64_t(info.st_size));
  return false;
}

bool WroteAtTheEnd(TextFile& file, std::size_t written) {
  const off_t at = System::Position(file.handle);
  if (at < 0) {
    Fail(file, ErrorNumberFor(errno, Request::Write), "cannot append to", "", errno);
    return false;
  }
  if (std::uint64_t(at) == file.writing.offset) return true;
  // Another program changed the length between the look before the write and the write: the bytes went to the end
  // it made, and they alone are what an abandoned append cuts back.
  FailChanged(file, std::uint64_t(at));
  file.writing.offset = std::uint64_t(at);
  file.writing.keepLength = std::uint64_t(at) - written;
  return false;
}
