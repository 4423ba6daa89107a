// LineSort: the LineTree's lines in Compare's order, visited or written out, on several threads for a large text.
#pragma once

#include <cstddef>
#include <string_view>

#include "sort/LineGather.h"
#include "sort/LineTree.h"

// Orders the views, placing them first; VisitInOrder and WriteInOrder call it. A pending signal stops it with the tree
// not sorted.
void SortLines(LineTree& tree);

// Calls visit with each line, in ascending order by Compare; equal lines one after another; none when a pending
// signal stopped the sort, which the caller's check then acts on.
template <class Visitor>
void VisitInOrder(LineTree& tree, Visitor&& visit) {
  SortLines(tree);
  if (!tree.sorted) return;
  VisitFromText(tree, 0, tree.count, visit);
}

// Writes the lines in order, each ended with CR LF. On a large text other threads put the lines of the chunks ahead
// into order in large buffers, in their final form, which go to writeLines whole; any line that did not fit goes
// to writeLine alone, as do all lines of a small text. Nothing when a pending signal stopped the sort.
template <class LinesWriter, class LineWriter>
void WriteInOrder(LineTree& tree, LinesWriter&& writeLines, LineWriter&& writeLine) {
  SortLines(tree);
  if (!tree.sorted) return;
  std::size_t done = 0;
  LineGather gather;
  if (StartGather(gather, tree)) {
    GatheredChunk chunk;
    while (NextChunk(gather, chunk)) {
      writeLines(std::string_view(reinterpret_cast<const char*>(chunk.data), chunk.bytes));
      VisitFromText(tree, chunk.first + chunk.staged, chunk.end, writeLine);
      done = chunk.end;
      ChunkDone(gather);
    }
    FinishGather(gather);
  }
  VisitFromText(tree, done, tree.count, writeLine);
}
