// What the parallel scan's two sides share: the command's side (ParallelScan.cpp), which chooses the ranges and
// hands their records on in order, and the workers' side (ParallelScanRead.cpp), which reads them. For these two
// sources only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "directory/ParallelScan.h"
#include "system/Threads.h"

// A range's records are handed over in pieces of at most this size; a range is chosen to fill about half of one,
// so that a worker seldom waits for its piece to be taken before the range ends.
inline constexpr std::size_t PieceBytes = std::size_t(128) << 10;
inline constexpr std::uint64_t RangeDirectoryBytes = std::uint64_t(64) << 10;
// Each read asks for no more than this: what a read brings past its range's end is read again by the next range.
inline constexpr std::size_t ReadBytes = std::size_t(8) << 10;
inline constexpr unsigned MostWorkers = MostThreads;

// A slot's progress: the pieces published, and whether the range ended or failed.
inline constexpr std::uint32_t Done = 1, Failed = 2, Last = 4, PieceUnit = 8;
inline constexpr std::uint32_t Stopped = ~std::uint32_t(0);

// A piece holds at most so many records, each of 24 bytes at least: its notes (NameNote) follow the pieces.
inline constexpr std::size_t PieceNotes = PieceBytes / 24;

// Each party waits on one word of one slot, so that a hand-over wakes the one thread that waits for it.
struct Slot {
  std::atomic<std::uint32_t> progress{0};
  std::atomic<std::uint32_t> consumed{0};  // pieces the reader has finished with; Stopped once the scan stops
  std::atomic<std::uint32_t> freeFor{0};   // the range that may use the slot next; Stopped once the scan stops
  char* buffer = nullptr;
  NameNote* notes = nullptr;  // the notes of the published piece's records
  std::size_t size = 0;       // the published piece's bytes
  std::uint64_t resume = 0;   // the position of the first record not yet published
};

struct Worker {
  ParallelScan* scan = nullptr;
  int handle = -1;
  WorkerThread thread;
};

enum : std::uint32_t { Scanning, Stopping };

struct ParallelScan {
  int directory = -1;
  std::vector<std::uint64_t> boundaries;  // ranges + 1 positions
  std::uint32_t ranges = 0;
  std::uint32_t window = 0;
  std::unique_ptr<char[]> memory;
  std::unique_ptr<Slot[]> slots;
  std::unique_ptr<Worker[]> workers;
  unsigned started = 0;
  std::atomic<std::uint32_t> phase{Scanning};
  std::atomic<std::uint32_t> nextRange{0};
  std::uint32_t head = 0;  // the range being handed over (the reader's own)
  // The reader's side.
  std::uint32_t taken = 0;  // pieces of the head range handed over
  bool holding = false;     // the last piece handed over is still in use
  bool joined = false;
};

// Waits until word holds wanted; false when the scan stopped first.
bool AwaitWord(std::atomic<std::uint32_t>& word, std::uint32_t wanted);
void StoreWord(std::atomic<std::uint32_t>& word, std::uint32_t value);
void PublishPiece(Slot& slot, std::uint32_t value);
// Notes each record of a piece of size bytes (NameNote).
void NoteRecords(const char* records, std::size_t size, NameNote* notes);
// The body of every worker thread: whole ranges, until the scan stops.
void WorkOnScan(void* argument);
