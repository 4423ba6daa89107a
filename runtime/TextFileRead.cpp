// Reading TextFiles: CR LF, CR and LF each end a line, the first Ctrl-Z ends the text, and a line has no length limit.
#include "runtime/ErrorNumbers.h"
#include "runtime/LineEnds.h"
#include "runtime/PendingError.h"
#include "runtime/TextFileInternal.h"
#include "system/Machine.h"

namespace {

// Refills an exhausted buffer; false at the end of the data or after a failed read, which is recorded, and while
// a signal is pending: a line may never end (/dev/zero), and the caller's check acts on the signal.
bool Refill(TextFile& file) {
  if (file.reading.dataEnded || SignalPending()) return false;
  if (ClosedAtStart(file.handle)) {
    file.reading.dataEnded = true;
    FailClosedAtStart(file, "cannot read");
    return false;
  }
  const ssize_t n = file.stream ? System::ReadStream(file.handle, file.buffer.data(), file.buffer.size())
                                : System::Read(file.handle, file.buffer.data(), file.buffer.size());
  file.position = 0;
  file.reading.end = n > 0 ? std::size_t(n) : 0;
  if (n > 0) {
    file.reading.offset += std::uint64_t(n);
    return true;
  }
  file.reading.dataEnded = true;
  if (n < 0) Fail(file, ErrorNumberFor(errno, Request::Read), "cannot read", "", errno);
  return false;
}

// The slow part of NextByteReady: a refill, or the LF of a CR LF to pass over.
bool NextByteAfterRefill(TextFile& file) {
  for (;;) {
    if (file.position == file.reading.end && !Refill(file)) return false;
    if (!file.reading.skipLineFeed) return true;
    file.reading.skipLineFeed = false;
    if (file.buffer[file.position] == LineFeed) ++file.position;
  }
}

// Makes the next byte available, passing over the LF of a CR LF; false when there is none.
inline bool NextByteReady(TextFile& file) {
  if (file.position < file.reading.end && !file.reading.skipLineFeed) return true;
  return NextByteAfterRefill(file);
}

// The text ends at the Ctrl-Z at the buffer's position, and what follows it must be padding.
void EndOfTextInBuffer(TextFile& file) {
  const ReadState& reading = file.reading;
  const std::size_t after = file.position + 1;
  TextEndsAt(file, reading.offset - reading.end + file.position, {file.buffer.data() + after, reading.end - after});
}

}  // namespace

bool AtEnd(TextFile& file) {
  if (!ReadyFor(file, FileState::Reading) || !NextByteReady(file)) return true;
  if (file.buffer[file.position] != EndOfText) return false;
  EndOfTextInBuffer(file);
  return true;
}

void ReadLine(TextFile& file, std::string& line) {
  line.clear();
  if (!ReadyFor(file, FileState::Reading)) return;
  while (NextByteReady(file)) {
    const char* start = file.buffer.data() + file.position;
    const std::size_t available = file.reading.end - file.position;
    const std::size_t length = FindLineOrTextEnd(start, available);
    line.append(start, length);
    file.position += length;
    if (length == available) continue;
    const char stop = *(start + length);
    if (stop == EndOfText) {  // stays unread: the text ends here
      EndOfTextInBuffer(file);
      return;
    }
    ++file.position;
    file.reading.skipLineFeed = stop == CarriageReturn;
    return;
  }
}
