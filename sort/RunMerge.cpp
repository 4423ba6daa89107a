// The merge of a sort's runs: readers that share the budget, a heap of their current lines, and merges of merges
// where the runs are more than one merge can read at once.
#include "sort/RunMerge.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "errors/PendingError.h"
#include "planner/MemoryShares.h"
#include "run/RunError.h"
#include "sort/LineKey.h"
#include "spill/SpillFile.h"
#include "system/Signals.h"
#include "system/System.h"
#include "textfile/LineEnds.h"

namespace {

constexpr std::size_t SmallestReadBuffer = SmallestBuffer;
constexpr std::size_t LargestReadBuffer = std::size_t(8) << 20;
// Files open at once in one merge: far below any limit on handles.
constexpr std::size_t MostAtOnce = 500;

// Makes the reader's current line whole in its buffer, with its CR LF; false when the run has no line left or the
// reading failed (merge.failure).
bool Fill(RunMerge& merge, RunReader& reader) {
  for (;;) {
    const std::size_t have = reader.end - reader.begin;
    if (have >= 2) {
      const char* at = reader.buffer.data + reader.begin;
      const std::size_t cr = FindLineEnd(at, have - 1);
      if (cr < have - 1) {
        reader.line = {at, cr};
        reader.key = KeyAt(Line{reinterpret_cast<const unsigned char*>(at), cr}, 0);
        return true;
      }
    }
    if (reader.ended) return false;
    TextBuffer& buffer = reader.buffer;
    if (reader.begin > 0) {
      std::memmove(buffer.data, buffer.data + reader.begin, have);
      reader.begin = 0;
      reader.end = buffer.size = have;
    }
    // A long line that has gone gives its memory back to the spare; one longer than the buffer makes it grow by
    // what the spare holds, and one that the spare cannot hold beside the other runs' lines is more than the budget.
    if (buffer.capacity > reader.usual && reader.end <= reader.usual) {
      merge.spare += buffer.capacity - reader.usual;
      ShrinkText(buffer, reader.usual);
    }
    if (reader.end == buffer.capacity) {
      const std::size_t more = std::min(buffer.capacity, merge.spare);
      if (more == 0 || !ReserveText(buffer, buffer.capacity + more)) OutOfMemory();
      merge.spare -= more;
    }
    // A long line is read a share at a time at the most, with a look for a signal between.
    const std::size_t room = std::min(buffer.capacity - reader.end, LargestReadBuffer);
    const ssize_t n = SignalPending()
                          ? (errno = EINTR, -1)
                          : System::ReadAt(reader.handle, buffer.data + reader.end, room, off_t(reader.offset));
    if (n < 0) {
      merge.failure = SystemFailed(errno, Request::Write, "cannot read a temporary file for");
      return false;
    }
    if (n == 0) reader.ended = true;
    reader.end = buffer.size = reader.end + std::size_t(n);
    reader.offset += std::uint64_t(n);
  }
}

bool Less(const RunReader& a, const RunReader& b) { return KeyLess(a.key, a.line, b.key, b.line, 0); }

void SiftDown(RunMerge& merge, std::size_t at) {
  std::vector<unsigned>& heap = merge.heap;
  for (;;) {
    std::size_t least = at;
    for (const std::size_t child : {2 * at + 1, 2 * at + 2}) {
      if (child < heap.size() && Less(merge.readers[heap[child]], merge.readers[heap[least]])) least = child;
    }
    if (least == at) return;
    std::swap(heap[at], heap[least]);
    at = least;
  }
}

// Opens readers on runs [from, to), each with a share of half the pool at most, and builds the heap of their first
// lines. The rest of the pool is the spare that long lines take, the longest a sort accepts among them.
Failure StartReaders(const LineRuns& runs, RunMerge& merge, std::size_t from, std::size_t to) {
  merge.runs = &runs;
  merge.readers.clear();
  merge.heap.clear();
  const std::size_t count = to - from;
  const std::uint64_t pool = MergePool(runs.budget);
  const std::size_t share =
      std::clamp(std::size_t(ShareOf(pool, ReadersShare) / count), SmallestReadBuffer, LargestReadBuffer);
  merge.spare = pool > std::uint64_t(count) * share ? std::size_t(pool - std::uint64_t(count) * share) : 0;
  merge.readers.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    RunReader& reader = merge.readers[i];
    reader.handle = runs.runs[from + i];
    if (!ReserveText(reader.buffer, share)) OutOfMemory();
    std::memset(reader.buffer.data + share, 0, TextSlack);
    reader.usual = share;
    if (Fill(merge, reader)) merge.heap.push_back(unsigned(i));
    if (merge.failure) return merge.failure;
  }
  for (std::size_t i = merge.heap.size(); i-- > 0;) SiftDown(merge, i);
  merge.outCapacity = OutputBytes(runs.budget);
  if (!merge.out) merge.out.reset(new (std::nothrow) char[merge.outCapacity]);
  if (!merge.out) OutOfMemory();
  return {};
}

// Takes the least line out of the heap and moves its reader on.
void PopLeast(RunMerge& merge) {
  RunReader& reader = merge.readers[merge.heap.front()];
  reader.begin += reader.line.size() + LineEnd.size();
  if (!Fill(merge, reader)) {
    merge.heap.front() = merge.heap.back();
    merge.heap.pop_back();
  }
  if (!merge.heap.empty()) SiftDown(merge, 0);
}

// The least lines, as many whole ones as fit the output buffer; a line longer than it comes alone, from its run's
// buffer. False when none is left.
bool NextLines(RunMerge& merge, std::string_view& lines) {
  std::size_t used = 0;
  while (!merge.heap.empty() && !merge.failure) {
    const RunReader& reader = merge.readers[merge.heap.front()];
    const std::size_t size = reader.line.size() + LineEnd.size();
    if (used + size > merge.outCapacity) {
      if (used > 0) break;
      // Its CR LF follows it in the run's buffer; the reader moves on at the next call.
      lines = {reader.line.data(), size};
      return true;
    }
    std::memcpy(merge.out.get() + used, reader.line.data(), size);
    used += size;
    PopLeast(merge);
  }
  lines = {merge.out.get(), used};
  return used > 0;
}

// Merges the runs down to as many as one merge reads at once, and starts the last merge.
Failure MergeDown(LineRuns& runs, RunMerge& merge) {
  // As many as the smallest buffers fit into the readers' share of the pool: the rest is the spare for long lines.
  const std::size_t byBudget = std::size_t(ShareOf(MergePool(runs.budget), ReadersShare) / SmallestReadBuffer);
  const std::size_t atOnce = std::clamp(byBudget, std::size_t(2), MostAtOnce);
  // Too many runs for one merge: the first ones are merged into a new run, until the rest can be merged at once.
  while (runs.runs.size() > atOnce) {
    SpillFile merged;
    if (const Failure failure = OpenSpill(merged, runs.place, OutputBytes(runs.budget))) return failure;
    if (const Failure failure = StartReaders(runs, merge, 0, atOnce)) {
      CloseSpill(merged);
      return failure;
    }
    for (std::string_view lines; !merged.failure && NextLines(merge, lines);) {
      SpillBytes(merged, lines);
      if (lines.data() != merge.out.get()) PopLeast(merge);
    }
    const int handle = KeepSpilled(merged);
    if (handle < 0 || merge.failure) {
      if (handle >= 0) System::Close(handle);
      return merged.failure ? merged.failure : merge.failure;
    }
    for (std::size_t i = 0; i < atOnce; ++i) System::Close(runs.runs[i]);
    runs.runs.erase(runs.runs.begin(), runs.runs.begin() + std::ptrdiff_t(atOnce));
    runs.runs.push_back(handle);
  }
  return StartReaders(runs, merge, 0, runs.runs.size());
}

}  // namespace

bool StartMerge(LineRuns& runs, RunMerge& merge) {
  const Failure failure = MergeDown(runs, merge);
  SettleOn(runs.name, failure);
  return !failure;
}

bool NextMerged(RunMerge& merge, std::string_view& lines) {
  // A line that came alone from its run's buffer was written: its reader moves on now.
  if (!lines.empty() && lines.data() != merge.out.get() && !merge.heap.empty()) PopLeast(merge);
  const bool more = !merge.failure && NextLines(merge, lines);
  SettleOn(merge.runs->name, merge.failure);
  return more;
}
