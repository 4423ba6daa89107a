// LineSort: the lines of TextLines in Compare's order, visited or written out, on several threads for a large text.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "sort/LineGather.h"
#include "sort/TextLines.h"

// Orders the views, placing them first; WriteInOrder calls it. A pending signal stops it with the tree
// not sorted.
void SortLines(TextLines& tree);

// The sort of a tree's placed views in groups of whole first-level buckets, in output order, on threads that the caller
// runs, so that the lines of the first groups can be written while the later ones are sorted (LineGather).
struct GroupSort;
struct EndGroupSort {
  void operator()(GroupSort* sort) const;
};
// Prepares the sort of tree (placed, not in order) in about groups groups for at most threads threads, with what each
// thread needs taken now (a thread that cannot have it is a thread fewer).
std::unique_ptr<GroupSort, EndGroupSort> PrepareGroupSort(const TextLines& tree, unsigned threads, unsigned groups);
// The threads that have what they need, which SortGroups takes.
unsigned SortThreads(const GroupSort& sort);
// One thread's part, worker in [0, SortThreads): takes tasks until none is left. Never allocates, never stops the
// program; a pending signal stops every thread's part.
void SortGroups(GroupSort& sort, unsigned worker);
// Blocks until the first views views are in their final order: true; false once the sort stopped short of them.
bool WaitSorted(GroupSort& sort, std::size_t views);
// Whether every view is in its final order, once the threads are done.
bool SortedWhole(GroupSort& sort);

// Writes the lines in order, each ended with CR LF. On a large text other threads put the lines of the chunks ahead
// into order in large buffers, in their final form, which go to writeLines whole, while the lines of the later chunks
// are still being sorted; any line that did not fit goes to writeLine alone, as do all lines of a small text, which is
// sorted first. A pending signal stops it part of the way, with the tree not sorted.
template <class LinesWriter, class LineWriter>
void WriteInOrder(TextLines& tree, LinesWriter&& writeLines, LineWriter&& writeLine) {
  PlaceLines(tree);
  if (!tree.placed) return;
  if (tree.count == 0 || tree.inOrder) tree.sorted = true;
  std::size_t done = 0;
  LineGather gather;
  // Too few processors to sort and gather at once: the lines are sorted first, then gathered.
  if (!StartGather(gather, tree)) {
    SortLines(tree);
    if (!tree.sorted) return;
    StartGather(gather, tree);
  }
  if (gather.state != nullptr) {
    GatheredChunk chunk;
    while (NextChunk(gather, chunk)) {
      writeLines(std::string_view(reinterpret_cast<const char*>(chunk.data), chunk.bytes));
      VisitFromText(tree, chunk.first + chunk.staged, chunk.end, writeLine);
      done = chunk.end;
      ChunkDone(gather);
    }
    FinishGather(gather);
  }
  if (!tree.sorted) return;
  VisitFromText(tree, done, tree.count, writeLine);
}
