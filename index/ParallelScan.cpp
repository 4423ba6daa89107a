// The parallel scan: ranges chosen from a sample of the positions, workers that each read whole ranges on a handle
// of their own, and the ordered hand-over of their records through a window of ranges.
#include "index/ParallelScan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <vector>

#include "index/HashedDirectory.h"
#include "index/Listed.h"
#include "runtime/Signals.h"
#include "runtime/System.h"
#include "runtime/Threads.h"

namespace {

// A range's records are handed over in pieces of at most this size; a range is chosen to fill about half of one,
// so that a worker seldom waits for its piece to be taken before the range ends.
constexpr std::size_t PieceBytes = std::size_t(128) << 10;
constexpr std::uint64_t RangeDirectoryBytes = std::uint64_t(64) << 10;
// Each read asks for no more than this: what a read brings past its range's end is read again by the next range.
constexpr std::size_t ReadBytes = std::size_t(8) << 10;
constexpr unsigned MostWorkers = 16;
// The sample: a small read at each of so many equally spaced positions.
constexpr unsigned MostSamples = 256;
constexpr std::size_t SampleBytes = 4096;

// A slot's progress: the pieces published, and whether the range ended or failed.
constexpr std::uint32_t Done = 1, Failed = 2, Last = 4, PieceUnit = 8;
constexpr std::uint32_t Stopped = ~std::uint32_t(0);

// The d_type of a record whose name the index lists: no type of file has it.
constexpr char ListedMark = char(0xFF);

// Each party waits on one word of one slot, so that a hand-over wakes the one thread that waits for it.
struct Slot {
  std::atomic<std::uint32_t> progress{0};
  std::atomic<std::uint32_t> consumed{0};  // pieces the reader has finished with; Stopped once the scan stops
  std::atomic<std::uint32_t> freeFor{0};   // the range that may use the slot next; Stopped once the scan stops
  char* buffer = nullptr;
  std::size_t size = 0;      // the published piece's bytes
  std::uint64_t resume = 0;  // the position of the first record not yet published
};

struct Worker {
  ParallelScan* scan = nullptr;
  int handle = -1;
  char* sample = nullptr;
  WorkerThread thread;
};

enum : std::uint32_t { Sampling, Scanning, Stopping };

}  // namespace

struct ParallelScan {
  int directory = -1;
  std::vector<std::uint64_t> boundaries;  // ranges + 1 positions
  std::uint32_t ranges = 0;
  std::uint32_t window = 0;
  const Listed* listed = nullptr;
  bool readAhead = false;  // one reader reads the directory from its start, a piece a range
  std::unique_ptr<char[]> memory;
  std::unique_ptr<Slot[]> slots;
  std::unique_ptr<Worker[]> workers;
  unsigned started = 0;
  std::atomic<std::uint32_t> phase{Scanning};
  std::atomic<std::uint32_t> nextRange{0};
  std::uint32_t head = 0;  // the range being handed over (the reader's own)
  // The sample.
  std::uint32_t samples = 0;
  std::vector<std::uint64_t> sampleEntries, sampleSpans;
  std::atomic<std::uint32_t> nextSample{0};
  std::atomic<std::uint32_t> samplesDone{0};
  std::atomic<bool> sampleTrouble{false};
  bool gaveUp = false;  // the sample failed: nothing was read in ranges
  // The reader's side.
  std::uint32_t taken = 0;  // pieces of the head range handed over
  bool holding = false;     // the last piece handed over is still in use
  bool joined = false;
};

namespace {

// Waits until word holds wanted; false when the scan stopped first.
bool AwaitValue(std::atomic<std::uint32_t>& word, std::uint32_t wanted) {
  for (;;) {
    const std::uint32_t seen = word.load(std::memory_order_acquire);
    if (seen == wanted) return true;
    if (seen == Stopped) return false;
    word.wait(seen, std::memory_order_acquire);
  }
}

void Store(std::atomic<std::uint32_t>& word, std::uint32_t value) {
  word.store(value, std::memory_order_release);
  word.notify_all();
}

void Publish(Slot& slot, std::uint32_t value) {
  slot.progress.store(value, std::memory_order_release);
  slot.progress.notify_all();
}

void Sample(ParallelScan& scan, Worker& worker) {
  const std::uint64_t width = EndOfHashedDirectory / scan.samples;
  for (;;) {
    const std::uint32_t j = scan.nextSample.fetch_add(1, std::memory_order_relaxed);
    if (j >= scan.samples || SignalPending()) break;
    if (SampleAt(worker.handle, width * j, worker.sample, SampleBytes, scan.sampleEntries[j], scan.sampleSpans[j]) !=
        RangeTrouble::None) {
      scan.sampleTrouble.store(true, std::memory_order_relaxed);
    }
  }
  scan.samplesDone.fetch_add(1, std::memory_order_release);
  scan.samplesDone.notify_all();
  for (std::uint32_t phase; (phase = scan.phase.load(std::memory_order_acquire)) == Sampling;) {
    scan.phase.wait(phase, std::memory_order_acquire);
  }
}

// How much the next read of a range asks for: what the range's records so far say is left of it, and a little
// more, so that the last read brings few records past the range's end (which the next range reads again).
std::size_t ReadSize(const RangeReader& reader, std::uint64_t from, std::size_t read) {
  if (read == 0 || reader.position <= from) return ReadBytes;
  const double left = double(read) * double(reader.to - reader.position) / double(reader.position - from);
  return std::clamp(std::size_t(left * 1.25) + MinimumRangeRead, MinimumRangeRead, ReadBytes);
}

// Marks the records of the names that listed lists, a batch of lookups fetched ahead at a time.
void MarkListed(const Listed& listed, char* records, std::size_t size) {
  constexpr unsigned Batch = 16;
  std::size_t offsets[Batch];
  unsigned count = 0;
  const auto nameAt = [&](std::size_t offset) {
    const char* name = records + offset + offsetof(struct dirent64, d_name);
    unsigned short length;
    std::memcpy(&length, records + offset + offsetof(struct dirent64, d_reclen), sizeof length);
    return std::string_view(name, strnlen(name, length - offsetof(struct dirent64, d_name)));
  };
  const auto settle = [&] {
    for (unsigned i = 0; i < count; ++i) {
      if (ListsShared(listed, nameAt(offsets[i]))) records[offsets[i] + offsetof(struct dirent64, d_type)] = ListedMark;
    }
    count = 0;
  };
  for (std::size_t offset = 0; offset < size;) {
    PrefetchShared(listed, nameAt(offset));
    offsets[count++] = offset;
    if (count == Batch) settle();
    unsigned short length;
    std::memcpy(&length, records + offset + offsetof(struct dirent64, d_reclen), sizeof length);
    offset += length;
  }
  settle();
}

// Reads range r into its slot, a piece at a time; the slot ends Done, or Failed (with resume where it stopped).
void ReadWholeRange(ParallelScan& scan, Worker& worker, std::uint32_t r) {
  Slot& slot = scan.slots[r % scan.window];
  slot.resume = scan.boundaries[r];
  RangeReader reader;
  const std::uint64_t from = scan.boundaries[r];
  RangeTrouble trouble = StartRange(reader, worker.handle, from, scan.boundaries[r + 1]);
  std::size_t read = 0;  // bytes kept in the range so far, over every piece
  std::uint32_t pieces = 0;
  while (trouble == RangeTrouble::None) {
    // The one buffer of the slot is free once the reader has finished with every piece published.
    if (!AwaitValue(slot.consumed, pieces)) {
      trouble = RangeTrouble::Failed;
      break;
    }
    std::size_t used = 0;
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
    if (used > 0) {
      if (scan.listed != nullptr && ListingComplete(*scan.listed)) MarkListed(*scan.listed, slot.buffer, used);
      slot.size = used;
      ++pieces;
    }
    const std::uint64_t resume = reader.position;
    if (used > 0 || reader.ended) {
      // resume is read by the reader only after a failure, which a later publication would carry.
      slot.resume = resume;
      Publish(slot, pieces * PieceUnit | (reader.ended ? Done : 0));
    }
    if (reader.ended) return;
  }
  Publish(slot, pieces * PieceUnit | Failed);
}

// Reading ahead: the directory read from its start as one reading would, each buffer's worth a range of its own, so
// that the window holds as many of them as it has slots. The last one says that the directory ends there.
void ReadAhead(ParallelScan& scan, Worker& worker) {
  std::uint64_t resume = 0;  // the d_off of the last record read: where the sequential scan would go on
  for (std::uint32_t r = 0;; ++r) {
    Slot& slot = scan.slots[r % scan.window];
    if (!AwaitValue(slot.freeFor, r)) return;
    slot.resume = resume;
    const ssize_t n = SignalPending() ? -1 : System::ReadDirectory(worker.handle, slot.buffer, PieceBytes);
    if (n < 0) return Publish(slot, Failed);
    if (n == 0) return Publish(slot, Done | Last);
    for (std::size_t offset = 0; offset < std::size_t(n);) {
      std::int64_t next;
      unsigned short length;
      std::memcpy(&next, slot.buffer + offset + offsetof(struct dirent64, d_off), sizeof next);
      std::memcpy(&length, slot.buffer + offset + offsetof(struct dirent64, d_reclen), sizeof length);
      resume = std::uint64_t(next);
      offset += length;
    }
    slot.size = std::size_t(n);
    Publish(slot, PieceUnit | Done);
  }
}

void Work(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  ParallelScan& scan = *worker.scan;
  if (scan.readAhead) return ReadAhead(scan, worker);
  if (scan.phase.load(std::memory_order_acquire) == Sampling) Sample(scan, worker);
  for (;;) {
    if (scan.phase.load(std::memory_order_acquire) == Stopping) return;
    const std::uint32_t r = scan.nextRange.fetch_add(1, std::memory_order_relaxed);
    if (r >= scan.ranges) return;
    // A range starts only within the window ahead of the one being handed over: once its slot is free.
    if (!AwaitValue(scan.slots[r % scan.window].freeFor, r)) return;
    ReadWholeRange(scan, worker, r);
  }
}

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
    Store(scan.slots[i].consumed, Stopped);
    Store(scan.slots[i].freeFor, Stopped);
  }
  for (unsigned i = 0; i < scan.started; ++i) JoinWorker(scan.workers[i].thread);
  for (unsigned i = 0; i < scan.started; ++i) System::Close(scan.workers[i].handle);
  scan.started = 0;
  scan.memory.reset();
}

ParallelScanHandle Start(int directory, std::uint32_t ranges, unsigned threads, const std::uint64_t* boundaries,
                         std::size_t aheadBytes, const Listed* listed) {
  ParallelScanHandle scan(new ParallelScan);
  scan->directory = directory;
  scan->listed = listed;
  scan->ranges = ranges;
  threads = std::max(1u, std::min({threads, MostWorkers, ranges}));
  scan->window =
      std::uint32_t(std::min<std::size_t>(std::max<std::size_t>(2 * threads, aheadBytes / PieceBytes), ranges));
  scan->memory = std::make_unique_for_overwrite<char[]>(scan->window * PieceBytes + threads * SampleBytes);
  scan->slots = std::make_unique<Slot[]>(scan->window);
  for (std::uint32_t i = 0; i < scan->window; ++i) {
    scan->slots[i].buffer = scan->memory.get() + i * PieceBytes;
    scan->slots[i].freeFor.store(i, std::memory_order_relaxed);
  }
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
    if (!StartWorker(worker.thread, Work, &worker)) {
      System::Close(worker.handle);
      break;
    }
    ++scan->started;
  }
  if (scan->started == 0) {
    scan->joined = true;
    return nullptr;
  }
  if (boundaries == nullptr) {
    for (std::uint32_t done; (done = scan->samplesDone.load(std::memory_order_acquire)) < scan->started;) {
      scan->samplesDone.wait(done, std::memory_order_acquire);
    }
    if (scan->sampleTrouble.load(std::memory_order_relaxed) || SignalPending()) {
      // The scan gives up before its first range: the sequential scan reads it all.
      scan->gaveUp = true;
      Join(*scan);
      return scan;
    }
    ChooseBoundaries(*scan);
    scan->phase.store(Scanning, std::memory_order_release);
    scan->phase.notify_all();
  }
  return scan;
}

}  // namespace

void StopParallelScan::operator()(ParallelScan* scan) const {
  Join(*scan);
  delete scan;
}

ParallelScanHandle StartParallelScan(int directory, std::uint64_t bytes, std::size_t aheadBytes, const Listed* listed) {
  // One processor gains nothing from more readers.
  const unsigned processors = System::AvailableProcessors();
  if (processors < 2) return nullptr;
  const std::uint32_t ranges = std::uint32_t(std::clamp<std::uint64_t>(bytes / RangeDirectoryBytes, 2, 1u << 30));
  return Start(directory, ranges, processors, nullptr, aheadBytes, listed);
}

ParallelScanHandle StartParallelScanOver(int directory, const std::uint64_t* boundaries, std::size_t count,
                                         unsigned threads, std::size_t aheadBytes) {
  return Start(directory, std::uint32_t(count), threads, boundaries, aheadBytes, nullptr);
}

Delivery NextRecords(ParallelScan& scan, const char*& records, std::size_t& size, std::uint64_t& resumeAt) {
  if (scan.gaveUp) {
    resumeAt = 0;
    return Delivery::Sequential;
  }
  if (scan.joined) return Delivery::End;
  if (scan.holding) {
    scan.holding = false;
    Store(scan.slots[scan.head % scan.window].consumed, scan.taken);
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
      Store(slot.freeFor, head + scan.window);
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

ParallelScanHandle StartReadAhead(int directory, std::size_t aheadBytes) {
  if (System::AvailableProcessors() < 2) return nullptr;
  ParallelScanHandle scan(new ParallelScan);
  scan->directory = directory;
  scan->readAhead = true;
  scan->ranges = ~std::uint32_t(0) - 1;
  scan->window = std::uint32_t(std::max<std::size_t>(2, aheadBytes / PieceBytes));
  scan->memory = std::make_unique_for_overwrite<char[]>(scan->window * PieceBytes);
  scan->slots = std::make_unique<Slot[]>(scan->window);
  for (std::uint32_t i = 0; i < scan->window; ++i) {
    scan->slots[i].buffer = scan->memory.get() + i * PieceBytes;
    scan->slots[i].freeFor.store(i, std::memory_order_relaxed);
  }
  scan->workers = std::make_unique<Worker[]>(1);
  Worker& worker = scan->workers[0];
  worker.scan = scan.get();
  worker.handle = System::OpenAt(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (worker.handle >= 0 && StartWorker(worker.thread, Work, &worker)) {
    scan->started = 1;
    return scan;
  }
  if (worker.handle >= 0) System::Close(worker.handle);
  scan->joined = true;
  return nullptr;
}

bool MarkedListed(const char* record) { return record[offsetof(struct dirent64, d_type)] == ListedMark; }
