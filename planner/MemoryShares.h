// How a run's memory budget (system/MemoryBudget.h) is shared among what it holds at the same time: one named share
// each, and why, and the sizes that follow from them; every amount that counts against the budget is planned here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct Share {
  std::uint64_t numerator;
  std::uint64_t denominator;
};

// The share of budget, rounded down.
inline constexpr std::uint64_t ShareOf(std::uint64_t budget, Share share) {
  return budget / share.denominator * share.numerator;
}

// A sort in memory, or one run of a larger sort, holds at once its text, the lines' views, the sort threads' work
// space and the buffers that stage the sorted lines; together nineteen twentieths, the last twentieth left to the
// program's own small needs.
// The text, where the lines stay while they are sorted: most of the memory goes to the bytes themselves.
inline constexpr Share TextShare{9, 20};
// The views, 16 bytes a line: with the text's share, lines of 20 bytes or more (every padded name with its line end)
// fit beside their views.
inline constexpr Share ViewsShare{7, 20};
// The sort threads' copies of the views of the buckets they partition; with less, a bucket is partitioned in place.
inline constexpr Share SortWorkShare{1, 20};
// The buffers in which other threads stage the sorted lines for the writing: with less, the writing takes the lines
// from the text itself, where they lie out of order.
inline constexpr Share StagingShare{1, 10};
// Those buffers are of a megabyte, two for each thread that fills them and a dozen at most, which keep the threads
// ahead of the writing; together at most a quarter of the text, a small part of what the lines and their views take.
inline constexpr std::size_t StagingBufferBytes = std::size_t(1) << 20;
inline constexpr std::size_t MostStagingBuffers = 12;
inline std::size_t StagingBuffers(std::uint64_t budget, std::size_t textBytes, unsigned fillers) {
  std::size_t buffers = std::min(2 * std::size_t(fillers), MostStagingBuffers);
  buffers = std::min(buffers, textBytes / 4 / StagingBufferBytes);
  return std::size_t(std::min<std::uint64_t>(buffers, ShareOf(budget, StagingShare) / StagingBufferBytes));
}

// The parallel scan's window of records read ahead of the command: where this cannot hold it for two readers, the
// directory is read by the command alone. Create holds little else beside it, and update its names.
inline constexpr Share ScanWindowShare{1, 4};

// A merge of runs holds its two output buffers (its own and that of a new run, when the runs are too many for one
// merge), each a sixteenth at most; the rest is its pool, half for the runs' usual read buffers, half for a buffer
// that grows to hold a long line, which is therefore the longest line a sort can take.
inline constexpr Share OutputShare{1, 16};
inline constexpr Share ReadersShare{1, 2};
// Below this a read buffer, or an output buffer, costs more in calls than it saves in memory; above the output's
// largest, a larger buffer gains nothing.
inline constexpr std::size_t SmallestBuffer = std::size_t(64) << 10;
inline constexpr std::size_t LargestOutput = std::size_t(1) << 20;

// The text that a sort in memory, or one run, or an update in memory reads whole.
inline std::size_t TextBytes(std::uint64_t budget) {
  const std::uint64_t bytes = ShareOf(budget, TextShare);
  return bytes > SIZE_MAX / 2 ? SIZE_MAX / 2 : std::max(std::size_t(bytes), SmallestBuffer);
}

// Each output buffer of a merge (and of a run, or of a file that spills its lines).
inline std::size_t OutputBytes(std::uint64_t budget) {
  return std::clamp(std::size_t(ShareOf(budget, OutputShare)), SmallestBuffer, LargestOutput);
}

// What a merge's readers share: the budget less its two output buffers.
inline std::uint64_t MergePool(std::uint64_t budget) {
  const std::uint64_t outputs = 2 * std::uint64_t(OutputBytes(budget));
  return budget > outputs + 2 * SmallestBuffer ? budget - outputs : 2 * SmallestBuffer;
}

// The longest line a run may hold: the part of the merge's pool beside the readers' share, where one run's buffer
// grows to hold it. A sort and an update in parts stop with 203 at a longer one.
inline std::size_t LongestLine(std::uint64_t budget) {
  const std::uint64_t pool = MergePool(budget);
  return std::size_t(pool - ShareOf(pool, ReadersShare));
}

// Update holds the directory's names with their table, while the scan's window (its share above) is beside them,
// and then the window through which it streams an index that is not read in pieces: the names take what the scan's
// window leaves, and the index's window a sixteenth at most. More names than their share holds (a directory of tens
// of millions of entries in a small budget) are listed the other way round: the index's keys are the set and the
// directory is streamed, or, where they do not fit either, in parts.
inline constexpr Share ScannedNamesShare{5, 8};
inline constexpr Share IndexWindowShare{1, 16};
// The index's window is half of what the names leave of the index's size and BesideTheIndex, so that an update
// holds at most that much, the program's own few megabytes among it; a megabyte at least, and within its share up to
// where a larger window only spreads its reading over more threads.
inline constexpr std::uint64_t BesideTheIndex = std::uint64_t(48) << 20;
inline constexpr std::size_t LeastIndexWindow = std::size_t(1) << 20;
inline constexpr std::size_t LargestIndexWindow = std::size_t(32) << 20;
inline std::size_t IndexWindowBytes(std::uint64_t budget, std::uint64_t indexBytes, std::uint64_t namesBytes) {
  const std::uint64_t room = indexBytes + BesideTheIndex;
  const std::uint64_t half = room > namesBytes ? (room - namesBytes) / 2 : 0;
  const std::size_t share =
      std::clamp(std::size_t(ShareOf(budget, IndexWindowShare)), SmallestBuffer, LargestIndexWindow);
  return std::size_t(std::min<std::uint64_t>(std::max<std::uint64_t>(half, LeastIndexWindow), share));
}

// Update in parts holds one part's set of names at a time, with room for the buffers through which the index's keys
// and the scan's lookups are dealt into the parts.
inline constexpr Share PartSetShare{1, 2};
inline constexpr Share PartBuffersShare{1, 4};
