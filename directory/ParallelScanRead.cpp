// The parallel scan's workers: each range read whole on a handle of its own, a piece at a time, into its slot of
// the window.
#include <algorithm>
#include <cstring>

#include "index/Characters.h"
#include "directory/DirectoryRecords.h"
#include "index/EntryName.h"
#include "directory/HashedDirectory.h"
#include "directory/ParallelScanShared.h"
#include "system/Signals.h"
#include "system/System.h"

bool AwaitWord(std::atomic<std::uint32_t>& word, std::uint32_t wanted) {
  for (;;) {
    const std::uint32_t seen = word.load(std::memory_order_acquire);
    if (seen == wanted) return true;
    if (seen == Stopped) return false;
    word.wait(seen, std::memory_order_acquire);
  }
}

void StoreWord(std::atomic<std::uint32_t>& word, std::uint32_t value) {
  word.store(value, std::memory_order_release);
  word.notify_all();
}

void PublishPiece(Slot& slot, std::uint32_t value) {
  slot.progress.store(value, std::memory_order_release);
  slot.progress.notify_all();
}

namespace {

// How much the next read of a range asks for: what the range's records so far say is left of it, and a little
// more, so that the last read brings few records past the range's end (which the next range reads again).
std::size_t ReadSize(const RangeReader& reader, std::uint64_t from, std::size_t read) {
  if (read == 0 || reader.position <= from) return ReadBytes;
  const double left = double(read) * double(reader.to - reader.position) / double(reader.position - from);
  return std::clamp(std::size_t(left * 1.25) + MinimumRangeRead, MinimumRangeRead, ReadBytes);
}

}  // namespace

void NoteRecords(const char* records, std::size_t size, NameNote* notes) {
  for (std::size_t offset = 0; offset < size; ++notes) {
    const std::string_view name = RecordName(records + offset);
    *notes = {std::uint8_t(name.size()), std::uint8_t(CharacterCount(name)), FitsOnOneLine(name)};
    offset += RecordLength(records + offset);
  }
}

namespace {

// Reads range r into its slot, a piece at a time; the slot ends Done, or Failed (with resume where it stopped).
void ReadWholeRange(ParallelScan& scan, Worker& worker, std::uint32_t r) {
  Slot& slot = scan.slots[r % scan.window];
  slot.resume = scan.boundaries[r];
  RangeReader reader;
  const std::uint64_t from = scan.boundaries[r];
  RangeTrouble trouble = StartRange(reader, worker.handle, from, scan.boundaries[r + 1]);
  std::size_t read = 0;  // bytes kept in the range so far, over every piece
  std::uint32_t pieces = 0;
  std::size_t held = 0;  // the records of a run of equal positions held back from the last piece, after it
  while (trouble == RangeTrouble::None) {
    // The one buffer of the slot is free once the reader has finished with every piece published.
    if (!AwaitWord(slot.consumed, pieces)) {
      trouble = RangeTrouble::Failed;
      break;
    }
    if (held > 0) std::memmove(slot.buffer, slot.buffer + slot.size, held);
    std::size_t used = held;
    while (!reader.ended && PieceBytes - used >= MinimumRangeRead) {
      if (SignalPending()) {
        trouble = RangeTrouble::Failed;
        break;
      }
      std::size_t kept = 0;
      trouble = ReadRange(reader, slot.buffer + used, std::min(ReadSize(reader, from, read), PieceBytes - used), kept);
      if (trouble != RangeTrouble::None) break;
      used += kept;
      read += kept;
    }
    if (trouble != RangeTrouble::None) break;
    // The system drops the index flag when it finds the index damaged: what was read may not be in hash order.
    if (reader.ended && !StillHashed(worker.handle)) {
      trouble = RangeTrouble::Anomaly;
      break;
    }
    // A piece does not end within a run of equal positions: the run's first records wait for the next piece, so
    // that the sequential scan, going on from the position after the last piece after a failure, gives each of
    // the run's entries once. A run that fills the piece is handed on as it is.
    held = !reader.ended && reader.runBytes < used ? reader.runBytes : 0;
    const std::size_t published = used - held;
    if (published > 0) {
      NoteRecords(slot.buffer, published, slot.notes);
      slot.size = published;
      ++pieces;
    }
    const std::uint64_t resume = reader.position;
    if (published > 0 || reader.ended) {
      // resume is read by the reader only after a failure, which a later publication would carry.
      slot.resume = resume;
      PublishPiece(slot, pieces * PieceUnit | (reader.ended ? Done : 0));
    }
    if (reader.ended) return;
  }
  PublishPiece(slot, pieces * PieceUnit | Failed);
}

}  // namespace

void WorkOnScan(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  ParallelScan& scan = *worker.scan;
  for (;;) {
    if (scan.phase.load(std::memory_order_acquire) == Stopping) return;
    const std::uint32_t r = scan.nextRange.fetch_add(1, std::memory_order_relaxed);
    if (r >= scan.ranges) return;
    // A range starts only within the window ahead of the one being handed over: once its slot is free.
    if (!AwaitWord(scan.slots[r % scan.window].freeFor, r)) return;
    ReadWholeRange(scan, worker, r);
  }
}
