// The parallel scan: ranges that are equal slices of the positions, workers that each read whole ranges on a handle
// of their own (ParallelScanRead.cpp), and the ordered hand-over of their records through a window of ranges.
#include "directory/ParallelScan.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <vector>

#include "directory/HashedDirectory.h"
#include "directory/ParallelScanShared.h"
#include "planner/MemoryShares.h"
#include "system/MemoryBudget.h"
#include "system/Signals.h"
#include "system/System.h"
#include "system/Threads.h"

namespace {

void Join(ParallelScan& scan) {
  if (scan.joined) return;
  scan.joined = true;
  scan.phase.store(Stopping, std::memory_order_release);
  scan.phase.notify_all();
  for (std::uint32_t i = 0; i < scan.window; ++i) {
    StoreWord(scan.slots[i].consumed, Stopped);
    StoreWord(scan.slots[i].freeFor, Stopped);
  }
  for (unsigned i = 0; i < scan.started; ++i) JoinWorker(scan.workers[i].thread);
  for (unsigned i = 0; i < scan.started; ++i) System::Close(scan.workers[i].handle);
  scan.started = 0;
  scan.memory.reset();
}

// The window's slots for so many readers over so many ranges: twice the readers, and no more than there are ranges.
std::uint32_t WindowSlots(unsigned threads, std::uint32_t ranges) {
  return std::min<std::uint32_t>(2 * threads, ranges);
}

// What the window takes: each slot's piece and its notes, these rounded up so that the next slot's piece starts
// where the kernel's records may, on their 64-bit fields' alignment.
constexpr std::size_t RecordAlignment = alignof(std::uint64_t);
constexpr std::size_t SlotBytes =
    PieceBytes + (PieceNotes * sizeof(NameNote) + RecordAlignment - 1) / RecordAlignment * RecordAlignment;
std::uint64_t WindowBytes(unsigned threads, std::uint32_t ranges) {
  return std::uint64_t(WindowSlots(threads, ranges)) * SlotBytes;
}

// The window of slots, each with its piece of the memory and the notes behind it, free for the first ranges in turn.
void MakeWindow(ParallelScan& scan, std::uint32_t slots) {
  scan.window = slots;
  scan.memory = std::make_unique_for_overwrite<char[]>(scan.window * SlotBytes);
  scan.slots = std::make_unique<Slot[]>(scan.window);
  for (std::uint32_t i = 0; i < scan.window; ++i) {
    scan.slots[i].buffer = scan.memory.get() + i * SlotBytes;
    scan.slots[i].notes = reinterpret_cast<NameNote*>(scan.slots[i].buffer + PieceBytes);
    scan.slots[i].freeFor.store(i, std::memory_order_relaxed);
  }
}

ParallelScanHandle Start(int directory, std::uint32_t ranges, unsigned threads, const std::uint64_t* boundaries) {
  ParallelScanHandle scan(new ParallelScan);
  scan->directory = directory;
  scan->ranges = ranges;
  threads = std::max(1u, std::min({threads, MostWorkers, ranges}));
  MakeWindow(*scan, WindowSlots(threads, ranges));
  scan->workers = std::make_unique<Worker[]>(threads);
  scan->boundaries.assign(boundaries, boundaries + ranges + 1);
  // The handles are opened here, before any thread: a handle of its own gives each worker a position of its own.
  for (unsigned i = 0; i < threads; ++i) {
    Worker& worker = scan->workers[i];
    worker.scan = scan.get();
    worker.handle = System::OpenAt(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (worker.handle < 0) break;
    if (i == 0 && !ReadsHashPositions(worker.handle)) {
      System::Close(worker.handle);
      break;
    }
    if (!StartWorker(worker.thread, WorkOnScan, &worker)) {
      System::Close(worker.handle);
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

}  // namespace

void StopParallelScan::operator()(ParallelScan* scan) const {
  Join(*scan);
  delete scan;
}

ParallelScanHandle StartParallelScan(int directory, std::uint64_t bytes) {
  const std::uint32_t ranges = std::uint32_t(std::clamp<std::uint64_t>(bytes / RangeDirectoryBytes, 2, 1u << 30));
  // One processor gains nothing from more readers; and the readers take fewer where the budget cannot hold the
  // window of all of them, down to none, where the command reads the directory alone, as it always could.
  const std::uint64_t room = ShareOf(MemoryBudget(), ScanWindowShare);
  unsigned threads = std::min(AvailableThreads(), MostWorkers);
  while (threads >= 2 && WindowBytes(threads, ranges) > room) --threads;
  if (threads < 2) return nullptr;
  // The positions are hashes of the names, spread evenly over the position space: equal slices of it hold about
  // equal shares of the entries.
  std::vector<std::uint64_t> boundaries(ranges + 1);
  for (std::uint32_t r = 0; r < ranges; ++r) boundaries[r] = EndOfHashedDirectory / ranges * r;
  boundaries[ranges] = EndOfHashedDirectory;
  return Start(directory, ranges, threads, boundaries.data());
}

ParallelScanHandle StartParallelScanOver(int directory, const std::uint64_t* boundaries, std::size_t count,
                                         unsigned threads) {
  return Start(directory, std::uint32_t(count), threads, boundaries);
}

Delivery NextRecords(ParallelScan& scan, const char*& records, std::size_t& size, const NameNote*& notes,
                     std::uint64_t& resumeAt) {
  if (scan.joined) return Delivery::End;
  if (scan.holding) {
    scan.holding = false;
    StoreWord(scan.slots[scan.head % scan.window].consumed, scan.taken);
  }
  for (;;) {
    if (SignalPending()) {
      Join(scan);
      return Delivery::Interrupted;
    }
    const std::uint32_t head = scan.head;
    Slot& slot = scan.slots[head % scan.window];
    const std::uint32_t progress = slot.progress.load(std::memory_order_acquire);
    if (progress / PieceUnit > scan.taken) {
      records = slot.buffer;
      size = slot.size;
      notes = slot.notes;
      ++scan.taken;
      scan.holding = true;
      return Delivery::Records;
    }
    if ((progress & Failed) != 0) {
      resumeAt = slot.resume;
      Join(scan);
      return SignalPending() ? Delivery::Interrupted : Delivery::Sequential;
    }
    if ((progress & Done) != 0) {
      // The slot is made ready for the range a window later, which may start then.
      slot.progress.store(0, std::memory_order_relaxed);
      slot.consumed.store(0, std::memory_order_relaxed);
      scan.taken = 0;
      scan.head = head + 1;
      StoreWord(slot.freeFor, head + scan.window);
      if (head + 1 == scan.ranges || (progress & Last) != 0) {
        Join(scan);
        return Delivery::End;
      }
      continue;
    }
    slot.progress.wait(progress, std::memory_order_acquire);
  }
}

std::size_t ParallelScanBytes(const ParallelScan& scan) { return scan.window * SlotBytes; }
