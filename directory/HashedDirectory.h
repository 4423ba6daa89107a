// HashedDirectory: whether a directory is read in the order of its names' hashes with positions that are those
// hashes, and the rule of those positions that lets several readers split one scan exactly.
#pragma once

#include <cstddef>
#include <cstdint>

// The position after the last entry of a hashed directory read with 64-bit positions; every entry's is below it.
inline constexpr std::uint64_t EndOfHashedDirectory = 0x7fffffffffffffffull;

// Whether the open directory is an ext4 directory with a hash index, large enough for several readers to gain;
// bytes is then its size. Any failure of the calls that tell means no: the sequential scan reads every directory.
bool IsHashedDirectory(int directory, std::uint64_t& bytes);
// Whether a handle of such a directory reads it with 64-bit hash positions. It moves the handle to the end: asked
// of a reader's own handle, never of the sequential scan's.
bool ReadsHashPositions(int handle);

// Whether the index flag is still set (the system drops it when it finds the index damaged).
bool StillHashed(int directory);

// One reader's range of positions [from, to) on a handle of its own. An entry's position is the d_off of the record
// before it; the first entry after a seek has none, so StartRange learns it without consuming the entry.
struct RangeReader {
  int handle = -1;
  std::uint64_t to = 0;
  std::uint64_t position = 0;  // the position of the next record the handle gives
  bool ended = false;          // the next record's position is at or past to, or the directory has ended
  // The bytes of the last records kept whose own position is position: the start of a run of equal positions that
  // goes on past them (0 when there is none).
  std::size_t runBytes = 0;
};

// What went wrong in a range: nothing, a system call's failure (errno is kept), or positions that break the rule.
enum class RangeTrouble { None, Failed, Anomaly };

// Seeks to from and finds the first entry's position, which must not lie below from.
RangeTrouble StartRange(RangeReader& reader, int handle, std::uint64_t from, std::uint64_t to);
// Reads the range's next records into buffer (size at least MinimumRangeRead): kept is the bytes of the records
// whose own positions lie below to, in the order read; positions must never go back nor pass the end. A read that
// ends the range within a run of equal positions moves the handle's reading off it, so that a range starting there
// later on the same handle gets the whole run.
RangeTrouble ReadRange(RangeReader& reader, char* buffer, std::size_t size, std::size_t& kept);
inline constexpr std::size_t MinimumRangeRead = 1024;
