// The runs of a sort larger than its memory budget: each sorted in memory and written out, then merged through a
// heap of the runs' current lines.
#include "sort/LineRuns.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/Compare.h"
#include "sort/LineKey.h"
#include "sort/LineSort.h"
#include "runtime/SpillFile.h"
#include "runtime/LineEnds.h"
#include "runtime/ErrorNumbers.h"
#include "system/PathDirectory.h"
#include "runtime/PendingError.h"
#include "runtime/RunError.h"
#include "system/MemoryShares.h"
#include "system/Signals.h"
#include "system/System.h"
#include "system/WorkFile.h"

namespace {

constexpr std::size_t SmallestRun = std::size_t(64) << 10;
constexpr std::size_t SmallestReadBuffer = SmallestBuffer;
constexpr std::size_t LargestReadBuffer = std::size_t(8) << 20;
// Files open at once in one merge: far below any limit on handles.
constexpr std::size_t MostAtOnce = 500;

void FailRuns(const LineRuns& runs, int e, const char* action) {
  RecordFailure(ErrorNumberFor(e, Request::Write), FailureDetail{action, runs.name, "standard input", "", e});
}

// The lines whose views one run may hold: fewer beside a text that may grow past a run's usual room for a long
// line, so that the two stay within their shares together, which leave the threads' work space and the gather's
// buffers theirs; at least one.
std::size_t MostLines(std::uint64_t budget, std::size_t textLimit) {
  const std::size_t usual = RunLines(budget);
  if (textLimit <= RunTextBytes(budget)) return usual;
  const std::uint64_t shares = RunTextBytes(budget) + std::uint64_t(usual) * sizeof(LineView);
  const std::uint64_t rest = shares > textLimit ? shares - textLimit : 0;
  return std::max<std::size_t>(std::min<std::uint64_t>(usual, rest / sizeof(LineView)), 1);
}

// Where the first count lines of text end.
std::size_t EndOfLines(const TextBuffer& text, std::size_t count) {
  std::size_t seen = 0, end = 0;
  ForEachLine(text, 0, text.size, [&](std::size_t, std::size_t, std::size_t lineEnd) {
    if (seen++ < count) end = AfterLineEnd(text.data, text.size, lineEnd);
  });
  return end;
}

// Makes the reader's current line whole in its buffer, with its CR LF; false when the run has no line left or the
// reading failed (recorded).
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
      if (more == 0) OutOfMemory();
      merge.spare -= more;
      ReserveText(buffer, buffer.capacity + more);
    }
    // A long line is read a share at a time at the most, with a look for a signal between.
    const std::size_t room = std::min(buffer.capacity - reader.end, LargestReadBuffer);
    const ssize_t n = SignalPending()
                          ? (errno = EINTR, -1)
                          : System::ReadAt(reader.handle, buffer.data + reader.end, room, off_t(reader.offset));
    if (n < 0) {
      FailRuns(*merge.runs, errno, "cannot read a temporary file for");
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
bool StartReaders(const LineRuns& runs, RunMerge& merge, std::size_t from, std::size_t to) {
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
    ReserveText(reader.buffer, share);
    std::memset(reader.buffer.data + share, 0, TextSlack);
    reader.usual = share;
    if (Fill(merge, reader)) merge.heap.push_back(unsigned(i));
    if (PendingError != 0) return false;
  }
  for (std::size_t i = merge.heap.size(); i-- > 0;) SiftDown(merge, i);
  merge.outCapacity = OutputBytes(runs.budget);
  if (!merge.out) merge.out.reset(new char[merge.outCapacity]);
  return true;
}

// Takes the least line out of the heap and moves its reader on.
void PopLeast(RunMerge& merge) {
  RunReader& reader = merge.readers[merge.heap.front()];
  reader.begin += reader.line.size() + 2;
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
  while (!merge.heap.empty() && PendingError == 0) {
    const RunReader& reader = merge.readers[merge.heap.front()];
    const std::size_t size = reader.line.size() + 2;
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

}  // namespace

std::size_t RunTextBytes(std::uint64_t budget) { return TextBytes(budget); }

std::size_t RunLines(std::uint64_t budget) {
  const std::uint64_t lines = ShareOf(budget, ViewsShare) / sizeof(LineView);
  if (lines > SIZE_MAX / 2) return SIZE_MAX / 2;
  return std::max(std::size_t(lines), SmallestRun / sizeof(LineView));
}

bool FitsInMemory(LineTree& tree, std::uint64_t budget) {
  if (tree.text.size > RunTextBytes(budget)) return false;
  IndexLines(tree);
  return tree.count <= RunLines(budget);
}

void StartRuns(LineRuns& runs, const TextFile& index, std::uint64_t budget) {
  runs.budget = budget;
  runs.name = index.name;
  runs.directory = WorkDirectoryFor(index);
}

RunMade AddRun(LineRuns& runs, LineTree& tree, bool ended) {
  TextBuffer& text = tree.text;
  const std::size_t size = text.size;
  std::size_t cut = ended ? size : WholeLinesEnd(text);
  if (cut == 0 && size > 0) return RunMade::NeedsRoom;
  // No more lines than their views may take beside the text.
  ForgetLines(tree);
  text.size = cut;
  IndexLines(tree);
  const std::size_t mostLines = MostLines(runs.budget, runs.textLimit);
  if (tree.indexed && tree.count > mostLines) {
    cut = EndOfLines(text, mostLines);
    ForgetLines(tree);
    text.size = cut;
    IndexLines(tree);
  }
  if (tree.count > 0) {
    SpillFile run;
    if (!OpenSpill(run, runs.directory, runs.name, OutputBytes(runs.budget))) return RunMade::Failed;
    WriteInOrder(
        tree, [&](std::string_view lines) { SpillBytes(run, lines); },
        [&](std::string_view line) {
          SpillBytes(run, line);
          SpillBytes(run, "\r\n");
        });
    if (!tree.sorted && !run.failed) FailRuns(runs, EINTR, "cannot write a temporary file for");
    const int handle = KeepSpilled(run);
    if (handle < 0 || PendingError != 0) {
      if (handle >= 0) System::Close(handle);
      return RunMade::Failed;
    }
    runs.runs.push_back(handle);
  }
  // What follows the run's lines begins the next one.
  ForgetLines(tree);
  std::memmove(text.data, text.data + cut, size - cut);
  text.size = size - cut;
  std::memset(text.data + text.size, 0, TextSlack);
  return RunMade::Made;
}

RunMade MakeRuns(LineRuns& runs, TextFile& input, LineTree& tree, bool ended) {
  std::size_t& limit = runs.textLimit;
  limit = RunTextBytes(runs.budget);
  for (;;) {
    const RunMade made = AddRun(runs, tree, ended);
    if (made == RunMade::Failed) return made;
    if (made == RunMade::NeedsRoom) {
      // Not one whole line in the text: a line longer than a run may be, which the budget may still hold, with its
      // line end.
      const std::size_t longest = LongestLine(runs.budget) + 2;
      if (limit >= longest) return made;
      limit = limit > longest / 2 ? longest : 2 * limit;
    } else if (limit > RunTextBytes(runs.budget) && tree.text.size <= RunTextBytes(runs.budget)) {
      // The long line is in a run: the lines after it have a run's usual room again, and its memory goes back.
      limit = RunTextBytes(runs.budget);
      ShrinkText(tree.text, limit);
    }
    if (ended && tree.text.size == 0) return RunMade::Made;
    if (!ended) ended = ReadText(input, tree.text, limit);
    if (PendingError != 0 || SignalPending()) return RunMade::Failed;
  }
}

bool StartMerge(LineRuns& runs, RunMerge& merge) {
  // As many as the smallest buffers fit into the readers' share of the pool: the rest is the spare for long lines.
  const std::size_t byBudget = std::size_t(ShareOf(MergePool(runs.budget), ReadersShare) / SmallestReadBuffer);
  const std::size_t atOnce = std::clamp(byBudget, std::size_t(2), MostAtOnce);
  // Too many runs for one merge: the first ones are merged into a new run, until the rest can be merged at once.
  while (runs.runs.size() > atOnce) {
    SpillFile merged;
    if (!OpenSpill(merged, runs.directory, runs.name, OutputBytes(runs.budget))) return false;
    if (!StartReaders(runs, merge, 0, atOnce)) {
      CloseSpill(merged);
      return false;
    }
    for (std::string_view lines; NextLines(merge, lines);) {
      SpillBytes(merged, lines);
      if (lines.data() != merge.out.get()) PopLeast(merge);
    }
    const int handle = KeepSpilled(merged);
    if (handle < 0 || PendingError != 0) {
      if (handle >= 0) System::Close(handle);
      return false;
    }
    for (std::size_t i = 0; i < atOnce; ++i) System::Close(runs.runs[i]);
    runs.runs.erase(runs.runs.begin(), runs.runs.begin() + std::ptrdiff_t(atOnce));
    runs.runs.push_back(handle);
  }
  return StartReaders(runs, merge, 0, runs.runs.size());
}

bool NextMerged(RunMerge& merge, std::string_view& lines) {
  // A line that came alone from its run's buffer was written: its reader moves on now.
  if (!lines.empty() && lines.data() != merge.out.get() && !merge.heap.empty()) PopLeast(merge);
  if (PendingError != 0) return false;
  return NextLines(merge, lines);
}

void ReleaseRuns(LineRuns& runs) {
  for (const int handle : runs.runs) System::Close(handle);
  runs.runs.clear();
}
