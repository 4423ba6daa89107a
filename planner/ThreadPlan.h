// How many threads each job gets: the least of its work that pays for a thread of its own, one amount a job, which
// ThreadsFor (system/Threads.h) divides the work by; below it, a thread costs more to start and to wait for than it
// saves.
#pragma once

#include <cstddef>
#include <cstdint>

// A text read in pieces on threads (update's index): a thread for every few pieces.
inline constexpr std::uint64_t PiecesAThread = 4;
// The count of a text's keys (update's index, where the names do not fit): a thread a quarter megabyte or so.
inline constexpr std::size_t KeyCountBytes = std::size_t(256) << 10;
// A window of update's index marked on threads: a thread a quarter megabyte or so.
inline constexpr std::size_t MarkShareBytes = std::size_t(256) << 10;
// Update's table of names, taken in by parts of names: a thread for every few parts.
inline constexpr std::uint64_t TablePartsAThread = 4;
// The finding and placing of a text's lines for the sort: a thread a megabyte of text at least.
inline constexpr std::size_t PlaceSegmentBytes = std::size_t(1) << 20;
// The sort of the lines: fewer are sorted by the calling thread alone.
inline constexpr std::size_t SortThreadLines = std::size_t(1) << 16;
// The gather of the sorted lines into the writing's buffers: below this the text stays in the caches, and the
// writing fetches the lines fast enough from where they are.
inline constexpr std::size_t GatherLeastBytes = std::size_t(8) << 20;
// While the lines are still to be sorted, the threads that gather the sorted ones beside the sort's: a quarter of
// the workers, at most four, which keep ahead of the writing; the sort's threads join them once it is done.
inline constexpr unsigned GatherersBeside(unsigned workers) {
  const unsigned quarter = (workers + 2) / 4;
  return quarter < 1 ? 1 : quarter > 4 ? 4 : quarter;
}
