// ParallelScan: a hashed directory read by several threads, each over its own ranges of positions, and handed on
// in the order of one sequential scan, through a window of ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct ParallelScan;
struct StopParallelScan {
  void operator()(ParallelScan* scan) const;  // stops and joins the readers, closes their handles
};
using ParallelScanHandle = std::unique_ptr<ParallelScan, StopParallelScan>;

// Starts reading the open directory, of bytes bytes, that IsHashedDirectory accepted; null where fewer than two
// readers fit the processors and the budget's share, or none start: the caller scans it alone. The ranges are equal
// slices of the positions. The window holds twice as many ranges as there are readers.
ParallelScanHandle StartParallelScan(int directory, std::uint64_t bytes);
// The same over the ranges given, by at most threads readers: boundaries[0] = 0 < boundaries[1] < ... <
// boundaries[ranges] = the end position.
ParallelScanHandle StartParallelScanOver(int directory, const std::uint64_t* boundaries, std::uint32_t ranges,
                                         unsigned threads);

// What the command's thread would otherwise measure of each record's name, measured by the reader that read it,
// one for each record handed on, in their order: its length, its characters as the name field counts them, and
// whether it fits on one line. A name has at most 255 bytes.
struct NameNote {
  std::uint8_t length = 0;
  std::uint8_t characters = 0;
  bool fitsOnOneLine = false;
};

enum class Delivery {
  Records,      // records, as getdents64 gives them, and their names' notes, valid until the next call
  End,          // every entry has been delivered
  Sequential,   // the parallel reading gave up: every entry before resumeAt has been delivered, the rest is the
                // sequential scan's from there
  Interrupted,  // a signal to act on is pending
};
Delivery NextRecords(ParallelScan& scan, const char*& records, std::size_t& size, const NameNote*& notes,
                     std::uint64_t& resumeAt);

// How many bytes the scan holds at most (its window), for what the documentation says.
std::size_t ParallelScanBytes(const ParallelScan& scan);
