// Reading a TextFile's whole text into one buffer at once, on several threads where it is large, or mapping it where
// it lies in the page cache, and checking that a mapped text did not change under it.
#include <algorithm>
#include <cstring>

#include "console/Progress.h"
#include "errors/ErrorNumbers.h"
#include "errors/PendingError.h"
#include "planner/ThreadPlan.h"
#include "system/Threads.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFileInternal.h"

namespace {

// A stream's buffer starts with this much room and doubles when full; a regular file's is sized from its length,
// with a little room to see that it ends there (or that it grew).
constexpr std::size_t FirstRoom = std::size_t(1) << 20;
constexpr std::size_t RoomBeyondLength = 4096;
// No read asks for more at once: a break, SIGTERM or SIGHUP is looked for between reads, and a read of this much
// is short from the page cache, even with many threads faulting pages in at once, and from a slow disk, whatever
// the size of the file.
constexpr std::size_t ReadChunk = std::size_t(2) << 20;

// One thread's part of the file: read whole, or as far as the file goes, a chunk at a time, each searched for a
// Ctrl-Z while its bytes are still in the caches; the reading stops at a Ctrl-Z, or at a pending signal.
struct ReadPart {
  int handle = -1;
  char* into = nullptr;
  std::uint64_t from = 0;
  std::size_t length = 0;
  std::size_t got = 0;
  std::size_t controlZ = 0;  // where the first Ctrl-Z of the part is, or got when it has none
  int error = 0;
};

void ReadOnePart(ReadPart& part) {
  while (part.got < part.length) {
    if (SignalPending()) {
      part.error = EINTR;
      break;
    }
    const std::size_t want = std::min(part.length - part.got, ReadChunk);
    const ssize_t n = System::ReadAt(part.handle, part.into + part.got, want, off_t(part.from + part.got));
    if (n <= 0) {
      if (n < 0) part.error = errno;
      break;
    }
    const std::size_t mark = part.got + FindTextEnd(part.into + part.got, std::size_t(n));
    part.got += std::size_t(n);
    Counted.read.fetch_add(std::uint64_t(n), std::memory_order_relaxed);
    if (mark < part.got) {
      part.controlZ = mark;
      return;
    }
  }
  part.controlZ = part.got;
}

// Reads [from, from + size) of a regular file onto the end of text, several parts at once. False, with text.size
// where the text ends, once a Ctrl-Z (text.cut) or the file's end came first; e the errno of a failure, readTo where
// the bytes read one after another from from end.
bool ReadInParallel(int handle, std::uint64_t from, std::uint64_t size, TextBuffer& text, int& e,
                    std::uint64_t& readTo) {
  const unsigned readers = ThreadsFor(size, ReadPartBytes);
  ReadPart parts[MostThreads];
  const std::size_t each = std::size_t(size / readers);
  for (unsigned i = 0; i < readers; ++i) {
    parts[i].handle = handle;
    parts[i].from = from + std::uint64_t(i) * each;
    parts[i].length = i + 1 == readers ? std::size_t(size) - i * each : each;
    parts[i].into = text.data + text.size + std::uint64_t(i) * each;
  }
  auto read = [&parts](unsigned i) { ReadOnePart(parts[i]); };
  RunOnWorkers(readers, read);
  readTo = from;
  for (unsigned i = 0; i < readers; ++i) {
    readTo = parts[i].from + parts[i].got;
    if (parts[i].got < parts[i].length) break;
  }
  // The text is the parts up to the first Ctrl-Z, or up to the first part that the file's end cut short.
  e = 0;
  for (unsigned i = 0; i < readers; ++i) {
    text.size += parts[i].controlZ;
    if (parts[i].error != 0) e = parts[i].error;
    if (parts[i].controlZ < parts[i].length || e != 0) {
      text.cut = parts[i].controlZ < parts[i].got;
      return false;
    }
  }
  return true;
}

// One thread's part of a mapped text: its pages faulted in, a chunk at a time, while it is searched for a Ctrl-Z.
struct MappedPart {
  const char* from = nullptr;
  std::size_t length = 0;
  std::size_t controlZ = 0;  // where the part's first Ctrl-Z is, or length
  bool stopped = false;      // a pending signal stopped the search
};

void SearchOnePart(MappedPart& part) {
  part.controlZ = part.length;
  for (std::size_t at = 0; at < part.length; at += ReadChunk) {
    if (SignalPending()) {
      part.stopped = true;
      return;
    }
    const std::size_t n = std::min(part.length - at, ReadChunk);
    const std::size_t mark = FindTextEnd(part.from + at, n);
    Counted.read.fetch_add(std::uint64_t(n), std::memory_order_relaxed);
    if (mark < n) {
      part.controlZ = at + mark;
      return;
    }
  }
}

// A regular file that nothing was read of, within limit, mapped where it lies: no copy, no fresh memory. The search
// for its end-of-text mark, on several threads for a large file, is what brings its pages in, and may fail. mapped
// is false, with nothing done, where it cannot be mapped: it is then read.
Failure MapWhole(TextFile& file, TextBuffer& text, std::size_t limit, bool& mapped) {
  ReadState& reading = file.reading;
  const std::uint64_t size = reading.sizeAtOpen;
  mapped = false;
  if (!reading.regular || !reading.positioned || reading.offset != 0 || text.size != 0 || size > limit) return {};
  if (!MapText(text, file.handle, reading.atOpen, std::size_t(size))) return {};
  mapped = true;
  const unsigned searchers = ThreadsFor(size, ReadPartBytes);
  MappedPart parts[MostThreads];
  const std::size_t each = std::size_t(size) / searchers;
  for (unsigned i = 0; i < searchers; ++i) {
    parts[i].from = text.data + std::size_t(i) * each;
    parts[i].length = i + 1 == searchers ? std::size_t(size) - i * each : each;
  }
  auto search = [&parts](unsigned i) { SearchOnePart(parts[i]); };
  RunOnWorkers(searchers, search);
  reading.offset = size;
  reading.dataEnded = true;
  for (unsigned i = 0; i < searchers; ++i) {
    if (parts[i].stopped) return SystemFailed(EINTR, Request::Read, "cannot read");
    if (parts[i].controlZ < parts[i].length) {
      const std::size_t mark = std::size_t(parts[i].from - text.data) + parts[i].controlZ;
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
  // A regular file is read by offset: a large stretch of it in parallel.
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
    if (want >= 2 * ReadPartBytes) {
      const std::size_t before = text.size;
      const std::uint64_t from = reading.offset;
      more = ReadInParallel(file.handle, from, want, text, e, reading.offset);
      if (!more && text.cut && e == 0) {
        const std::uint64_t mark = from + (text.size - before);
        const std::string_view after{text.data + text.size + 1, std::size_t(reading.offset - mark - 1)};
        if (const Failure failure = TextEndsAt(file, mark, after)) Settle(file, failure);
      }
    }
  }
  // The rest: a smaller file, what grew since it was opened, standard input, a pipe or a device.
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
