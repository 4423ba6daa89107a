// The parallel scan: ranges chosen from a sample of the positions, workers that each read whole ranges on a handle
// of their own (ParallelScanRead.cpp), and the ordered hand-over of their records through a window of ranges.
#include "directory/ParallelScan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dirent.h>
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

// Boundaries of ranges that each hold about the same share of the entries the sample saw: each sample's entries
// over the positions they spread across give the density of its slice of the position space.
void ChooseBoundaries(ParallelScan& scan) {
  const std::uint64_t width = EndOfHashedDirectory / scan.samples;
  std::vector<double> mass(scan.samples);
  double total = 0;
  for (std::uint32_t j = 0; j < scan.samples; ++j) {
    const std::uint64_t span = std::max<std::uint64_t>(scan.sampleSpans[j], 1);
    mass[j] = scan.sampleEntries[j] == 0 ? 0.0 : double(scan.sampleEntries[j]) * double(width) / double(span);
    total += mass[j];
  }
  scan.boundaries.assign(scan.ranges + 1, 0);
  scan.boundaries[scan.ranges] = EndOfHashedDirectory;
  double below = 0;  // the mass of the slices before j
  std::uint32_t j = 0;
  for (std::uint32_t k = 1; k < scan.ranges; ++k) {
    std::uint64_t cut;
    if (total <= 0) {
      cut = EndOfHashedDirectory / scan.ranges * k;
    } else {
      const double target = total * k / scan.ranges;
      while (j + 1 < scan.samples && below + mass[j] < target) below += mass[j++];
      const double within = mass[j] > 0 ? std::clamp((target - below) / mass[j], 0.0, 1.0) : 0.0;
      cut = width * j + std::uint64_t(within * double(width));
    }
    scan.boundaries[k] = std::clamp(cut, scan.boundaries[k - 1] + 1, EndOfHashedDirectory - (scan.ranges - k));
  }
}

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

// What the window and the readers' samples take.
std::uint64_t WindowBytes(unsigned threads, std::uint32_t ranges) {
  return std::uint64_t(WindowSlots(threads, ranges)) * PieceBytes + std::uint64_t(threads) * SampleBytes;
}

// The window of slots, each with its piece of the memory, free for the first ranges in turn; extraBytes more follow
// the slots' pieces in the same memory (the readers' samples).
void MakeWindow(ParallelScan& scan, std::uint32_t slots, std::size_t extraBytes) {
  scan.window = slots;
  scan.memory = std::make_unique_for_overwrite<char[]>(scan.window * PieceBytes + extraBytes);
  scan.slots = std::make_unique<Slot[]>(scan.window);
  for (std::uint32_t i = 0; i < scan.window; ++i) {
    scan.slots[i].buffer = scan.memory.get() + i * PieceBytes;
    scan.slots[i].freeFor.store(i, std::memory_order_relaxed);
  }
}

ParallelScanHandle Start(int directory, std::uint32_t ranges, unsigned threads, const std::uint64_t* boundaries) {
  ParallelScanHandle scan(new ParallelScan);
  scan->directory = directory;
  scan->ranges = ranges;
  threads = std::max(1u, std::min({threads, MostWorkers, ranges}));
  MakeWindow(*scan, WindowSlots(threads, ranges), threads * SampleBytes);
  scan->workers = std::make_unique<Worker[]>(threads);
  if (boundaries != nullptr) {
    scan->boundaries.assign(boundaries, boundaries + ranges + 1);
  } else {
    scan->phase.store(Sampling, std::memory_order_relaxed);
    scan->samples = std::min<std::uint32_t>(MostSamples, std::max<std::uint32_t>(16, ranges * 4));
    scan->sampleEntries.assign(scan->samples, 0);
    scan->sampleSpans.assign(scan->samples, 0);
  }
  // The handles are opened here, before any thread: a handle of its own gives each worker a position of its own.
  for (unsigned i = 0; i < threads; ++i) {
    Worker& worker = scan->workers[i];
    worker.scan = scan.get();
    worker.sample = scan->memory.get() + scan->window * PieceBytes + i * SampleBytes;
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
  scan->sampling = boundaries == nullptr;
  return scan;
}

// Once the readers have each taken their part of the sample: the ranges from it, which the readers then read.
void FinishSample(ParallelScan& scan) {
  scan.sampling = false;
  for (std::uint32_t done; (done = scan.samplesDone.load(std::memory_order_acquire)) < scan.started;) {
    scan.samplesDone.wait(done, std::memory_order_acquire);
  }
  if (scan.sampleTrouble.load(std::memory_order_relaxed) || SignalPending()) {
    // The scan gives up before its first range: the sequential scan reads it all.
    scan.gaveUp = true;
    Join(scan);
    return;
  }
  ChooseBoundaries(scan);
  scan.phase.store(Scanning, std::memory_order_release);
  scan.phase.notify_all();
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
  return Start(directory, ranges, threads, nullptr);
}

ParallelScanHandle StartParallelScanOver(int directory, const std::uint64_t* boundaries, std::size_t count,
                                         unsigned threads) {
  return Start(directory, std::uint32_t(count), threads, boundaries);
}

Delivery NextRecords(ParallelScan& scan, const char*& records, std::size_t& size, std::uint64_t& resumeAt) {
  if (scan.sampling) FinishSample(scan);
  if (scan.gaveUp) {
    resumeAt = 0;
    return Delivery::Sequential;
  }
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

std::size_t ParallelScanBytes(const ParallelScan& scan) { return scan.window * PieceBytes; }

RecordNote NoteOf(const char* record) {
  std::uint64_t note;
  std::memcpy(&note, record + offsetof(struct dirent64, d_ino), sizeof note);
  return {std::size_t(note & NoteField), std::size_t(note >> NoteCharactersShift & NoteField), (note & NoteFits) != 0};
}
