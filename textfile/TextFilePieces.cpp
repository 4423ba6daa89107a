// Reading a regular file's text in pieces on several threads, each piece handed to the thread's own work at once.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "console/Progress.h"
#include "errors/ErrorNumbers.h"
#include "errors/PendingError.h"
#include "planner/ThreadPlan.h"
#include "system/Threads.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFileInternal.h"

namespace {

// Pieces are cut by offsets from byte 0 of a known length, so a text already partly read, a stream
// or an empty file is turned away.
bool Readable(const TextFile& file) {
  const ReadState& reading = file.reading;
  return PendingError == 0 && file.state == FileState::Reading && reading.regular && !reading.dataEnded &&
         reading.sizeAtOpen != 0 && reading.offset == 0;
}

}  // namespace

// Rounds up, so the last piece may be short: 250 bytes in pieces of 100 make (250 + 99) / 100 = 3.
std::uint64_t PiecesOf(const TextFile& file, std::size_t pieceBytes) {
  return (file.reading.sizeAtOpen + pieceBytes - 1) / pieceBytes;
}

unsigned PieceThreads(const TextFile& file, std::size_t pieceBytes) {
  return ThreadsFor(PiecesOf(file, pieceBytes), PiecesAThread);
}

// Declined leaves the file's read state and the pending error as they were, so the text can still
// be read another way. Work may have had some pieces by then, in no fixed order and on several
// threads at once: what it gathered counts only after Whole.
PiecesRead ReadTextInPieces(TextFile& file, std::size_t pieceBytes, std::size_t after, PieceWork work, void* context) {
  if (!Readable(file)) return PiecesRead::Declined;
  const std::uint64_t size = file.reading.sizeAtOpen, pieces = PiecesOf(file, pieceBytes);
  const unsigned threads = PieceThreads(file, pieceBytes);
  // Each thread's buffer, taken before they start: the piece, the byte before it and what follows it, and the slack.
  const std::size_t room = 1 + pieceBytes + after + TextSlack;
  const std::unique_ptr<char[]> buffers = std::make_unique_for_overwrite<char[]>(room * threads);
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> declined{false};
  std::atomic<int> failure{0};
  std::atomic<std::uint64_t> counted{0};
  const auto read = [&](unsigned worker) {
    char* const buffer = buffers.get() + room * worker;
    for (std::uint64_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
      if (declined.load(std::memory_order_relaxed) || failure.load(std::memory_order_relaxed) != 0) return;
      if (SignalPending()) return failure.store(EINTR, std::memory_order_relaxed);
      // With size 250, pieceBytes 100 and after 10, piece 1 reads bytes 99 to 210: its own text
      // lies at 1 to 101 in the buffer, between the byte before it and the 10 that follow.
      const std::uint64_t start = k * pieceBytes, from = k == 0 ? 0 : start - 1;
      const std::uint64_t to = std::min(size, start + pieceBytes), end = std::min(size, to + after);
      const ssize_t read = System::ReadAllAt(file.handle, buffer, std::size_t(end - from), off_t(from));
      if (read < 0) return failure.store(errno, std::memory_order_relaxed);
      const std::size_t got = std::size_t(read);
      // Shorter than it was: it changed meanwhile.
      if (got < end - from) return declined.store(true, std::memory_order_relaxed);
      // Only the piece's own bytes count, as its neighbours count the overlap.
      Counted.read.fetch_add(to - start, std::memory_order_relaxed);
      counted.fetch_add(to - start, std::memory_order_relaxed);
      // The buffer is reused, so the slack would otherwise hold bytes of an earlier piece.
      std::memset(buffer + got, 0, TextSlack);
      if (FindTextEnd(buffer, got) < got) return declined.store(true, std::memory_order_relaxed);
      work(context, TextPiece{buffer, got, std::size_t(start - from), std::size_t(to - from), from, k, worker});
    }
  };
  RunOnWorkers(threads, read);
  // Workers only store the errno; it is settled here, once, and wins over a decline.
  if (const int e = failure.load(std::memory_order_relaxed); e != 0) {
    Settle(file, SystemFailed(e, Request::Read, "cannot read"));
    return PiecesRead::Failed;
  }
  // A file that grew meanwhile is read as any text, which reads on to its end.
  struct stat info;
  if (!declined.load(std::memory_order_relaxed) && System::Status(file.handle, info) != 0) {
    Settle(file, SystemFailed(errno, Request::Read, "cannot read"));
    return PiecesRead::Failed;
  }
  // The order matters: info is filled only when nothing was declined.
  if (declined.load(std::memory_order_relaxed) || std::uint64_t(info.st_size) != size) {
    // Takes back this attempt's progress, or a second reading would count the same bytes twice.
    Counted.read.fetch_sub(counted.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return PiecesRead::Declined;
  }
  // Leaves the state of a text read to its end, so ReadText returns at once and OpenForAppending
  // knows the length read.
  file.reading.positioned = true;
  file.reading.offset = size;
  file.reading.dataEnded = true;
  return PiecesRead::Whole;
}
