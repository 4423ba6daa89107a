// The sort command: rewrites an index file (or standard input to standard output) with its lines in order.
#include <utility>

#include "commands/Commands.h"
#include "commands/IgnoredArguments.h"
#include "commands/Summary.h"
#include "console/Progress.h"
#include "run/CommandLine.h"
#include "run/RunError.h"
#include "sort/LineRuns.h"
#include "sort/LineSort.h"
#include "sort/RunMerge.h"
#include "system/MemoryBudget.h"
#include "textfile/TextFile.h"

namespace {

// Static: a TextFile holds its buffer, too large for a frame of its own.
TextFile IndexFile;
TextLines Lines;

// The lines are read where they lie in the file, which another program may change meanwhile (a write from a page
// that a cut took away fails): that is the failure to report.
void TextUnchanged() {
  MappedTextUnchanged(IndexFile, Lines.text, "cannot sort");
  CheckPendingError();
}

// The bytes of the sorted text, which the status line counts from the first write on (0: it counts already).
std::uint64_t WritingBytes = 0;

void WriteLines(std::string_view lines) {
  if (WritingBytes != 0) ProgressStep(Step::Writing, IndexFile.name, std::exchange(WritingBytes, 0));
  WriteText(IndexFile, lines);
  if (PendingError != 0) TextUnchanged();
  CheckPendingError();
}

void WriteOneLine(std::string_view line) {
  if (WritingBytes != 0) ProgressStep(Step::Writing, IndexFile.name, std::exchange(WritingBytes, 0));
  WriteLine(IndexFile, line);
  if (PendingError != 0) TextUnchanged();
  CheckPendingError();
}

// The new text takes the old one's place only once it is whole, and made of the file as it was: a stop before leaves
// the old file.
void Commit() {
  CheckPendingError();
  TextUnchanged();
  CommitReplacement(IndexFile);
  CheckPendingError();
  Release(Lines);
  CloseFile(IndexFile);
  CheckPendingError();
}

// A text larger than the memory budget: runs of it are sorted and written to files without a name, which are
// merged into the new text once the old one is read whole.
void SortInRuns(bool ended, std::uint64_t budget) {
  LineRuns runs;
  StartRuns(runs, IndexFile, budget);
  // 203 for what truly cannot be done: a line longer than the merge can hold, half the memory the run may use.
  if (MakeRuns(runs, IndexFile, Lines, ended) == RunMade::NeedsRoom) OutOfMemory();
  TextUnchanged();
  // The merge's buffers share the whole budget: the text of the last run gives its memory back first.
  Release(Lines);
  OpenForReplacing(IndexFile);
  CheckPendingError();
  RunMerge merge;
  StartMerge(runs, merge);
  CheckPendingError();
  ProgressStep(Step::Merging, IndexFile.name, runs.bytes);
  for (std::string_view lines; NextMerged(merge, lines);) WriteLines(lines);
  Commit();
  ReleaseRuns(runs);
  SayDone("wrote", runs.lines, runs.lines == 1 ? "line" : "lines", "to", IndexFile.name);
}

}  // namespace

void Sort() {
  WriteLine(StandardOutput, "Sorting Index File...");
  CheckPendingError();
  NoteIgnoredArguments(2);
  Bind(IndexFile, Argument(2));
  Release(Lines);
  OpenForReading(IndexFile);
  CheckPendingError();
  ProgressStep(Step::Reading, IndexFile.name, IndexFile.reading.sizeAtOpen);
  // The whole text at once, as it is, when it fits the memory the run may use: the lines are sorted where they
  // were read, or, for a file, where they lie in the page cache.
  const std::uint64_t budget = MemoryBudget();
  const bool ended = ReadText(IndexFile, Lines.text, RunTextBytes(budget), Reading::MapWherePossible);
  CheckPendingError();
  if (!ended || !FitsInMemory(Lines, budget)) return SortInRuns(ended, budget);
  IndexLines(Lines);
  CheckPendingError();
  // A file that is in order already, and written as the sort writes, keeps its inode and its time: nothing to do.
  if (!IndexFile.name.empty() && WrittenAlready(Lines)) {
    TextUnchanged();
    Release(Lines);
    CloseFile(IndexFile);
    CheckPendingError();
    return SayDoneWith("left", IndexFile.name, " alone: its lines are in order already");
  }
  // The file is read whole before anything is written: the new text goes beside it until it is complete.
  OpenForReplacing(IndexFile);
  CheckPendingError();
  const std::uint64_t lines = Lines.count, bytes = Lines.lineBytes + LineEnd.size() * lines;
  ProgressStep(Step::Sorting, IndexFile.name, lines);
  WritingBytes = bytes;
  // The writing begins while the sort goes on: the lines of the first groups are written as the later ones are sorted.
  WriteInOrder(Lines, WriteLines, WriteOneLine);
  Commit();
  SayDone("wrote", lines, lines == 1 ? "line" : "lines", "to", IndexFile.name);
}
