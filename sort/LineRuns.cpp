// The runs of a sort larger than its memory budget: each sorted in memory and written out, then merged through a
// heap of the runs' current lines.
#include "sort/LineRuns.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors/Failure.h"
#include "errors/PendingError.h"
#include "planner/MemoryShares.h"
#include "run/RunError.h"
#include "sort/LineSort.h"
#include "spill/SpillFile.h"
#include "system/Signals.h"
#include "system/System.h"
#include "textfile/LineEnds.h"

namespace {

constexpr std::size_t SmallestRun = std::size_t(64) << 10;
// The lines whose views one sort in memory may hold within budget: those of the smallest run at least.
std::size_t RunLines(std::uint64_t budget) {
  const std::uint64_t lines = ShareOf(budget, ViewsShare) / sizeof(LineView);
  if (lines > SIZE_MAX / 2) return SIZE_MAX / 2;
  return std::max(std::size_t(lines), SmallestRun / sizeof(LineView));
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

// Sorts the lines of tree's text up to cut (every one, or as many as one run's views hold), writes them as a run and
// keeps what follows them at the start of the text for the next.
Failure AddRun(LineRuns& runs, TextLines& tree, std::size_t cut) {
  TextBuffer& text = tree.text;
  const std::size_t size = text.size;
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
    if (const Failure failure = OpenSpill(run, runs.place, OutputBytes(runs.budget))) return failure;
    WriteInOrder(
        tree, [&](std::string_view lines) { SpillBytes(run, lines); },
        [&](std::string_view line) {
          SpillBytes(run, line);
          SpillBytes(run, LineEnd);
        });
    if (!tree.sorted && !run.failure) {
      run.failure = SystemFailed(EINTR, Request::Write, "cannot write a temporary file for");
    }
    const int handle = KeepSpilled(run);
    if (handle < 0) return run.failure;
    runs.lines += tree.count;
    runs.bytes += tree.lineBytes + LineEnd.size() * tree.count;
    runs.runs.push_back(handle);
  }
  // What follows the run's lines begins the next one.
  ForgetLines(tree);
  std::memmove(text.data, text.data + cut, size - cut);
  text.size = size - cut;
  std::memset(text.data + text.size, 0, TextSlack);
  return {};
}

}  // namespace

std::size_t RunTextBytes(std::uint64_t budget) { return TextBytes(budget); }

bool FitsInMemory(TextLines& tree, std::uint64_t budget) {
  if (tree.text.size > RunTextBytes(budget)) return false;
  IndexLines(tree);
  return tree.count <= RunLines(budget);
}

void StartRuns(LineRuns& runs, const TextFile& index, std::uint64_t budget) {
  runs.budget = budget;
  runs.name = index.name;
  runs.place = WorkPlaceFor(index);
}

void ReleaseRuns(LineRuns& runs) {
  for (const int handle : runs.runs) System::Close(handle);
  runs.runs.clear();
}

RunMade MakeRuns(LineRuns& runs, TextFile& input, TextLines& tree, bool ended) {
  std::size_t& limit = runs.textLimit;
  limit = RunTextBytes(runs.budget);
  // A text mapped where it lies (too many lines for memory beside it) is cut and moved run by run: a copy of its own.
  if (tree.text.memory == TextMemory::FileMapping && !ReserveText(tree.text, tree.text.size)) OutOfMemory();
  for (;;) {
    const std::size_t cut = ended ? tree.text.size : WholeLinesEnd(tree.text);
    if (cut == 0 && tree.text.size > 0) {
      // Not one whole line in the text: a line longer than a run may be, which the budget may still hold, with its
      // line end.
      const std::size_t longest = LongestLine(runs.budget) + LineEnd.size();
      if (limit >= longest) return RunMade::NeedsRoom;
      limit = limit > longest / 2 ? longest : 2 * limit;
    } else if (const Failure failure = AddRun(runs, tree, cut)) {
      SettleOn(runs.name, failure);
      break;
    } else if (limit > RunTextBytes(runs.budget) && tree.text.size <= RunTextBytes(runs.budget)) {
      // The long line is in a run: the lines after it have a run's usual room again, and its memory goes back.
      limit = RunTextBytes(runs.budget);
      ShrinkText(tree.text, limit);
    }
    if (ended && tree.text.size == 0) break;
    if (!ended) ended = ReadText(input, tree.text, limit);
    if (PendingError != 0 || SignalPending()) break;
  }
  return RunMade::Made;
}
