// ParallelScan: a hashed directory read by several threads, each over its own ranges of positions, and handed on
// in the order of one sequential scan, through a window of ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct ListedNames;

struct ParallelScan;
struct StopParallelScan {
  void operator()(ParallelScan* scan) const;  // stops and joins the workers, closes their handles
};
using ParallelScanHandle = std::unique_ptr<ParallelScan, StopParallelScan>;

// Starts reading the open directory, of bytes bytes, that IsHashedDirectory accepted; null when no worker could be
// had, so that the caller scans it alone. The ranges hold about the same number of entries, by a sample of the
// positions that the readers take first: it returns once they run, and the first NextRecords waits for the
// sample. The window holds twice as many ranges as there are workers, or as many as aheadBytes of
// records fill when that is more (a command that is busy before its first entry lets the scan run ahead).
// Given listed (update's set of the index's names), a reader that finds its listing complete marks the records of
// names it lists (d_type 0xFF, which no type of file has), which the scan then passes over: the command would
// leave them out. What the readers read before the listing was complete, and still waits for the command then, is
// marked on several threads at the command's next records.
ParallelScanHandle StartParallelScan(int directory, std::uint64_t bytes, std::size_t aheadBytes = 0,
                                     const ListedNames* listed = nullptr);
// For a directory read in one reading (no hash positions): one thread reads it from its start on a handle of its
// own, up to aheadBytes ahead of the command; Sequential's resumeAt is then the d_off after the last record
// delivered. Null when it gains nothing (one processor) or cannot start. Given listed, what waits for the command
// is marked so on several threads, as above; the one reader marks nothing, for its reading is the scan's pace.
ParallelScanHandle StartReadAhead(int directory, std::size_t aheadBytes, const ListedNames* listed = nullptr);
// Whether a record was marked so.
bool MarkedListed(const char* record);
// The readers of ranges note, in each record's inode number (which no command uses), what the command's thread
// would otherwise measure of the name once an entry: its length, its characters as the name field counts them, and
// whether it fits on one line. The reading ahead notes nothing: its one reader is the scan's pace.
struct RecordNote {
  std::size_t length = 0;
  std::size_t characters = 0;
  bool fitsOnOneLine = false;
};
// Whether the records NextRecords delivers carry notes.
bool RecordsNoted(const ParallelScan& scan);
RecordNote NoteOf(const char* record);
// The same over ranges given: boundaries[0] = 0 < boundaries[1] < ... < boundaries[count] = the end position.
ParallelScanHandle StartParallelScanOver(int directory, const std::uint64_t* boundaries, std::size_t count,
                                         unsigned threads, std::size_t aheadBytes = 0);

enum class Delivery {
  Records,      // records, as getdents64 gives them, valid until the next call
  End,          // every entry has been delivered
  Sequential,   // the parallel reading gave up: every entry before resumeAt has been delivered, the rest is the
                // sequential scan's from there
  Interrupted,  // a signal to act on is pending
};
Delivery NextRecords(ParallelScan& scan, const char*& records, std::size_t& size, std::uint64_t& resumeAt);

// The pieces published that the command has not taken yet, of the head range on: what the marking of a complete
// listing would take up at the command's next records (a test waits for them).
std::uint32_t PiecesWaiting(const ParallelScan& scan);
// How many bytes the scan holds at most (its window), for what the documentation says.
std::size_t ParallelScanBytes(const ParallelScan& scan);
