// The parallel scan: ranges that are equal slices of the positions, readers that each read whole ranges on a handle
// of their own into a slot of a window of ranges, and the hand-over of the slots' records in the ranges' order.
#include "directory/ParallelScan.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <vector>

#include "directory/DirectoryRecords.h"
#include "directory/HashedDirectory.h"
#include "index/Characters.h"
#include "index/EntryName.h"
#include "planner/MemoryShares.h"
#include "system/MemoryBudget.h"
#include "system/Signals.h"
#include "system/System.h"
#include "system/Threads.h"

namespace {

// A range's records are handed over in pieces of at most this size; a range is chosen to fill about half of one,
// so that a reader seldom waits for its piece to be taken before the range ends.
constexpr std::size_t PieceBytes = std::size_t(128) << 10;
constexpr std::uint64_t RangeDirectoryBytes = std::uint64_t(64) << 10;
// Each read asks for this much: what a read brings past its range's end is read again by the next range, and a
// range holds many reads' worth.
constexpr std::size_t ReadBytes = std::size_t(8) << 10;
// A piece holds at most so many records, each of 24 bytes at least: its notes (NameNote) follow it, their bytes
// rounded up so that the next slot's piece starts where the kernel's records may, on their 64-bit fields' alignment.
constexpr std::size_t PieceNotes = PieceBytes / 24;
constexpr std::size_t RecordAlignment = alignof(std::uint64_t);
constexpr std::size_t SlotBytes =
    PieceBytes + (PieceNotes * sizeof(NameNote) + RecordAlignment - 1) / RecordAlignment * RecordAlignment;

// The records of one range at a time, and what the range's reader, the next range's reader and the command's
// thread wait for in it.
struct Slot {
  std::condition_variable changed;
  std::uint32_t range = 0;      // the range that may use the slot now or next
  std::uint32_t published = 0;  // pieces of the range published
  std::uint32_t consumed = 0;   // pieces the command's thread has finished with
  bool done = false;            // the range's last piece is published
  bool failed = false;          // the range's reading failed: the sequential scan goes on from resume
  char* buffer = nullptr;
  NameNote* notes = nullptr;  // the notes of the published piece's records
  std::size_t size = 0;       // the published piece's bytes
  std::uint64_t resume = 0;   // the position of the first record not yet published
};

struct Reader {
  ParallelScan* scan = nullptr;
  int handle = -1;
  WorkerThread thread;
};

}  // namespace

struct ParallelScan {
  std::vector<std::uint64_t> boundaries;  // ranges + 1 positions
  std::uint32_t ranges = 0;
  std::uint32_t window = 0;
  std::unique_ptr<char[]> memory;
  std::unique_ptr<Slot[]> slots;
  Reader readers[MostThreads];
  unsigned started = 0;
  std::mutex lock;  // guards the slots' counts and flags, nextRange and stopping
  bool stopping = false;
  std::uint32_t nextRange = 0;
  // The command's side.
  std::uint32_t head = 0;   // the range being handed over
  std::uint32_t taken = 0;  // pieces of the head range handed over
  bool holding = false;     // the last piece handed over is still in use
  bool joined = false;
};

namespace {

void Join(ParallelScan& scan) {
  if (scan.joined) return;
  scan.joined = true;
  {
    const std::lock_guard<std::mutex> guard(scan.lock);
    scan.stopping = true;
    for (std::uint32_t i = 0; i < scan.window; ++i) scan.slots[i].changed.notify_all();
  }
  for (unsigned i = 0; i < scan.started; ++i) JoinWorker(scan.readers[i].thread);
  for (unsigned i = 0; i < scan.started; ++i) System::Close(scan.readers[i].handle);
  scan.started = 0;
  scan.memory.reset();
}

void NoteRecords(const char* records, std::size_t size, NameNote* notes) {
  for (std::size_t offset = 0; offset < size; ++notes) {
    const std::string_view name = RecordName(records + offset);
    *notes = {std::uint8_t(name.size()), std::uint8_t(CharacterCount(name)), FitsOnOneLine(name)};
    offset += RecordLength(records + offset);
  }
}

// Publishes what a range's reading has come to, and wakes who waits for it.
void Publish(ParallelScan& scan, Slot& slot, std::uint32_t pieces, std::size_t size, std::uint64_t resume, bool done,
             bool failed) {
  {
    const std::lock_guard<std::mutex> guard(scan.lock);
    if (pieces > slot.published) slot.size = size;
    slot.published = pieces;
    slot.resume = resume;
    slot.done = done;
    slot.failed = failed;
  }
  // Woken after the lock is given up, the waiter does not wait for it again at once.
  slot.changed.notify_all();
}

// Reads range r into its slot, a piece at a time, until it is done, or failed (with resume where it stopped).
void ReadWholeRange(ParallelScan& scan, Reader& reader, std::uint32_t r) {
  Slot& slot = scan.slots[r % scan.window];
  const std::uint64_t from = scan.boundaries[r];
  RangeReader range;
  RangeTrouble trouble = StartRange(range, reader.handle, from, scan.boundaries[r + 1]);
  std::uint32_t pieces = 0;
  std::size_t held = 0;  // the records of a run of equal positions held back from the last piece, after it
  std::uint64_t resume = from;
  while (trouble == RangeTrouble::None) {
    {
      // The one buffer of the slot is free once the command's thread has finished with every piece published.
      std::unique_lock<std::mutex> guard(scan.lock);
      slot.changed.wait(guard, [&] { return scan.stopping || slot.consumed == pieces; });
      if (scan.stopping) return;
    }
    if (held > 0) std::memmove(slot.buffer, slot.buffer + slot.size, held);
    std::size_t used = held;
    while (!range.ended && PieceBytes - used >= MinimumRangeRead) {
      if (SignalPending()) {
        trouble = RangeTrouble::Failed;
        break;
      }
      std::size_t kept = 0;
      trouble = ReadRange(range, slot.buffer + used, std::min(ReadBytes, PieceBytes - used), kept);
      if (trouble != RangeTrouble::None) break;
      used += kept;
    }
    if (trouble != RangeTrouble::None) break;
    // The system drops the index flag when it finds the index damaged: what was read may not be in hash order.
    if (range.ended && !StillHashed(reader.handle)) {
      trouble = RangeTrouble::Anomaly;
      break;
    }
    // A piece does not end within a run of equal positions: the run's first records wait for the next piece, so
    // that the sequential scan, going on from the position after the last piece after a failure, gives each of
    // the run's entries once. A run that fills the piece is handed on as it is.
    held = !range.ended && range.runBytes < used ? range.runBytes : 0;
    const std::size_t published = used - held;
    if (published > 0) {
      NoteRecords(slot.buffer, published, slot.notes);
      ++pieces;
    }
    if (published > 0 || range.ended) {
      resume = range.position;
      Publish(scan, slot, pieces, published, resume, range.ended, false);
    }
    if (range.ended) return;
  }
  Publish(scan, slot, pieces, 0, resume, false, true);
}

// The body of every reader: whole ranges in turn, each once its slot is free, until the ranges or the scan end.
void ReadRanges(void* argument) {
  Reader& reader = *static_cast<Reader*>(argument);
  ParallelScan& scan = *reader.scan;
  for (;;) {
    std::uint32_t r;
    {
      std::unique_lock<std::mutex> guard(scan.lock);
      if (scan.stopping || scan.nextRange == scan.ranges) return;
      r = scan.nextRange++;
      // A range starts only within the window ahead of the one being handed over.
      Slot& slot = scan.slots[r % scan.window];
      slot.changed.wait(guard, [&] { return scan.stopping || slot.range == r; });
      if (scan.stopping) return;
    }
    ReadWholeRange(scan, reader, r);
  }
}

// The window's slots for so many readers over so many ranges: twice the readers, and no more than there are ranges.
std::uint32_t WindowSlots(unsigned threads, std::uint32_t ranges) {
  return std::min<std::uint32_t>(2 * threads, ranges);
}

}  // namespace

ParallelScanHandle StartParallelScanOver(int directory, const std::uint64_t* boundaries, std::uint32_t ranges,
                                         unsigned threads) {
  ParallelScanHandle scan(new ParallelScan);
  scan->ranges = ranges;
  scan->boundaries.assign(boundaries, boundaries + ranges + 1);
  threads = std::max(1u, std::min({threads, MostThreads, ranges}));
  // Each slot has its piece of the memory and the notes behind it, and is free for the first ranges in turn.
  scan->window = WindowSlots(threads, ranges);
  scan->memory = std::make_unique_for_overwrite<char[]>(scan->window * SlotBytes);
  scan->slots = std::make_unique<Slot[]>(scan->window);
  for (std::uint32_t i = 0; i < scan->window; ++i) {
    Slot& slot = scan->slots[i];
    slot.buffer = scan->memory.get() + i * SlotBytes;
    slot.notes = reinterpret_cast<NameNote*>(slot.buffer + PieceBytes);
    slot.range = i;
  }
  // The handles are opened here, before any thread: a handle of its own gives each reader a position of its own.
  for (unsigned i = 0; i < threads; ++i) {
    Reader& reader = scan->readers[i];
    reader.scan = scan.get();
    reader.handle = System::OpenAt(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (reader.handle < 0) break;
    if ((i == 0 && !ReadsHashPositions(reader.handle)) || !StartWorker(reader.thread, ReadRanges, &reader)) {
      System::Close(reader.handle);
      break;
    }
    ++scan->started;
  }
  if (scan->started == 0) {
    scan->joined = true;
    return nullptr;
  }
  return scan;
}

void StopParallelScan::operator()(ParallelScan* scan) const {
  Join(*scan);
  delete scan;
}

ParallelScanHandle StartParallelScan(int directory, std::uint64_t bytes) {
  const std::uint32_t ranges = std::uint32_t(std::clamp<std::uint64_t>(bytes / RangeDirectoryBytes, 2, 1u << 30));
  // One processor gains nothing from more readers; and the readers take fewer where the budget cannot hold the
  // window of all of them, down to none, where the command reads the directory alone, as it always could.
  const std::uint64_t room = ShareOf(MemoryBudget(), ScanWindowShare);
  unsigned threads = AvailableThreads();
  while (threads >= 2 && std::uint64_t(WindowSlots(threads, ranges)) * SlotBytes > room) --threads;
  if (threads < 2) return nullptr;
  // The positions are hashes of the names, spread evenly over the position space: equal slices of it hold about
  // equal shares of the entries.
  std::vector<std::uint64_t> boundaries(ranges + 1);
  for (std::uint32_t r = 0; r < ranges; ++r) boundaries[r] = EndOfHashedDirectory / ranges * r;
  boundaries[ranges] = EndOfHashedDirectory;
  return StartParallelScanOver(directory, boundaries.data(), ranges, threads);
}

Delivery NextRecords(ParallelScan& scan, const char*& records, std::size_t& size, const NameNote*& notes,
                     std::uint64_t& resumeAt) {
  if (scan.joined) return Delivery::End;
  std::unique_lock<std::mutex> guard(scan.lock);
  if (scan.holding) {
    scan.holding = false;
    Slot& slot = scan.slots[scan.head % scan.window];
    slot.consumed = scan.taken;
    guard.unlock();
    slot.changed.notify_all();
    guard.lock();
  }
  for (;;) {
    if (SignalPending()) {
      guard.unlock();
      Join(scan);
      return Delivery::Interrupted;
    }
    Slot& slot = scan.slots[scan.head % scan.window];
    if (slot.published > scan.taken) {
      records = slot.buffer;
      size = slot.size;
      notes = slot.notes;
      ++scan.taken;
      scan.holding = true;
      return Delivery::Records;
    }
    if (slot.failed) {
      resumeAt = slot.resume;
      guard.unlock();
      Join(scan);
      return SignalPending() ? Delivery::Interrupted : Delivery::Sequential;
    }
    if (slot.done) {
      // The slot is made ready for the range a window later, which may start then.
      slot.published = slot.consumed = 0;
      slot.done = false;
      scan.taken = 0;
      if (++scan.head == scan.ranges) {
        guard.unlock();
        Join(scan);
        return Delivery::End;
      }
      slot.range = scan.head - 1 + scan.window;
      guard.unlock();
      slot.changed.notify_all();
      guard.lock();
      continue;
    }
    slot.changed.wait(guard);
  }
}

std::size_t ParallelScanBytes(const ParallelScan& scan) { return scan.window * SlotBytes; }
