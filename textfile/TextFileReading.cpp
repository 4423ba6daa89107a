// Reading a TextFile's whole text into one buffer at once, or mapping it where it lies in the page cache, and
// checking that a mapped text did not change under it.
#include <algorithm>
#include <cstring>

#include "console/Progress.h"
#include "errors/ErrorNumbers.h"
#include "errors/PendingError.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFileInternal.h"

namespace {

// A stream's buffer starts with this much room and doubles when full; a regular file's is sized from its length,
// with a little room to see that it ends there (or that it grew).
constexpr std::size_t FirstRoom = std::size_t(1) << 20;
constexpr std::size_t RoomBeyondLength = 4096;
// No read asks for more at once: a break, SIGTERM or SIGHUP is looked for between reads, and a read of this much
// is short from the page cache and from a slow disk, whatever the size of the file.
constexpr std::size_t ReadChunk = std::size_t(2) << 20;

// A regular file that nothing was read of, within limit, mapped where it lies: no copy, no fresh memory. The search
// for its end-of-text mark is what brings its pages in, and may fail. mapped is false, with nothing done, where it
// cannot be mapped: it is then read.
Failure MapWhole(TextFile& file, TextBuffer& text, std::size_t limit, bool& mapped) {
  ReadState& reading = file.reading;
  const std::uint64_t size = reading.sizeAtOpen;
  mapped = false;
  if (!reading.regular || !reading.positioned || reading.offset != 0 || text.size != 0 || size > limit) return {};
  if (!MapText(text, file.handle, reading.atOpen, std::size_t(size))) return {};
  mapped = true;
  reading.offset = size;
  reading.dataEnded = true;
  // A chunk at a time, with a look for a break between: each brings its pages in, from the disk perhaps.
  for (std::size_t at = 0; at < size; at += ReadChunk) {
    if (SignalPending()) return SystemFailed(EINTR, Request::Read, "cannot read");
    const std::size_t n = std::min(std::size_t(size) - at, ReadChunk);
    const std::size_t mark = at + FindTextEnd(text.data + at, n);
    Counted.read.fetch_add(std::uint64_t(n), std::memory_order_relaxed);
    if (mark < at + n) {
      text.size = mark;
      text.cut = true;
      return TextEndsAt(file, mark, {text.data + mark + 1, std::size_t(size) - mark - 1});
    }
  }
  return {};
}

}  // namespace

bool MappedTextUnchanged(TextFile& file, const TextBuffer& text, const char* action) {
  if (!text.from.mapped) return true;
  struct stat info;
  const int handle = file.lock.handle >= 0 ? file.lock.handle : file.handle;
  if (System::Status(handle, info) != 0) {
    Settle(file, SystemFailed(errno, Request::Read, "cannot read"));
    return false;
  }
  const MappedFrom now = MappedFromOf(info);
  MappedFrom then = text.from;
  // An overlay's copy-up of the file at this run's opening for writing moved its identity and its change time: the
  // same file, unchanged since where it is as the copy left it.
  const FileLock::CopyUp& copyUp = file.lock.copyUp;
  if (copyUp.happened && then.identity == copyUp.from) {
    then.identity = file.lock.identity;
    then.changeSeconds = copyUp.changeSeconds;
    then.changeNanoseconds = copyUp.changeNanoseconds;
  }
  if (!TextLostPages(text) && now.identity == then.identity && now.size == then.size &&
      now.changeSeconds == then.changeSeconds && now.changeNanoseconds == then.changeNanoseconds) {
    return true;
  }
  Settle(file, SystemFailed(ESTALE, Request::Other, action, " (another program changed it meanwhile)"));
  return false;
}

bool ReadText(TextFile& file, TextBuffer& text, std::size_t limit, Reading how) {
  if (!ReadyFor(file, FileState::Reading)) return true;
  ReadState& reading = file.reading;
  if (reading.dataEnded) return true;
  if (ClosedAtStart(file.handle)) {
    reading.dataEnded = true;
    Settle(file, ClosedAtStartFailure("cannot read"));
    return true;
  }
  // A regular file is read by offset, as far as it went when it was opened, in room made for all of it at once.
  if (reading.sizeAtOpen != 0) reading.positioned = true;
  if (how == Reading::MapWherePossible) {
    bool mapped = false;
    if (const Failure failure = MapWhole(file, text, limit, mapped)) Settle(file, failure);
    if (mapped) return true;
  }
  bool more = true;
  int e = 0;
  if (reading.positioned && reading.offset < reading.sizeAtOpen) {
    std::uint64_t want = reading.sizeAtOpen - reading.offset;
    if (limit - text.size < want) want = limit > text.size ? limit - text.size : 0;
    if (!ReserveText(text, text.size + std::size_t(want) + RoomBeyondLength)) {
      RecordOutOfMemory();
      return reading.dataEnded = true;
    }
  }
  // A regular file, what grew since it was opened, standard input, a pipe or a device.
  while (more && e == 0 && text.size < limit) {
    // A break is acted on between reads: a text may never end (/dev/zero).
    if (SignalPending()) {
      e = EINTR;
      break;
    }
    if (text.data == nullptr || text.capacity == text.size) {
      std::size_t grown = 2 * text.capacity + FirstRoom;
      if (grown > limit && limit > text.size) grown = limit;
      if (!ReserveText(text, grown)) {
        RecordOutOfMemory();
        return reading.dataEnded = true;
      }
    }
    const std::size_t room = std::min({text.capacity - text.size, limit - text.size, ReadChunk});
    char* const into = text.data + text.size;
    const ssize_t n = reading.positioned ? System::ReadAt(file.handle, into, room, off_t(reading.offset))
                      : file.stream      ? System::ReadStream(file.handle, into, room)
                                         : System::Read(file.handle, into, room);
    if (n <= 0) {
      if (n < 0) e = errno;
      more = false;
      break;
    }
    reading.offset += std::uint64_t(n);
    Counted.read.fetch_add(std::uint64_t(n), std::memory_order_relaxed);
    const std::size_t used = FindTextEnd(text.data + text.size, std::size_t(n));
    if (used < std::size_t(n)) {
      text.size += used;
      text.cut = true;
      more = false;
      const std::string_view after{text.data + text.size + 1, std::size_t(n) - used - 1};
      if (const Failure failure = TextEndsAt(file, reading.offset - std::uint64_t(n) + used, after)) {
        Settle(file, failure);
      }
      break;
    }
    text.size += std::size_t(n);
  }
  if (text.data != nullptr) std::memset(text.data + text.size, 0, TextSlack);  // none where a break came first
  if (!more || e != 0) reading.dataEnded = true;
  if (e != 0) Settle(file, SystemFailed(e, Request::Read, "cannot read"));
  return reading.dataEnded;
}
