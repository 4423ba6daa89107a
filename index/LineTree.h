// LineTree: every line of a file held once, in an arena, and handed out in Compare's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "index/LineGather.h"
#include "runtime/Machine.h"

// One line as the sort moves it: eight bytes of its key from the current depth, cached so that most
// comparisons never touch the arena, and where the line is. See KeyAt in LineSort.cpp.
struct LineView {
  std::uint64_t key;
  const unsigned char* line;  // the line's length (a varint) followed by its text
};

struct LineBlock {
  std::unique_ptr<unsigned char[]> data;
  std::size_t used = 0;
  std::size_t capacity = 0;
};

struct LineTree {
  std::vector<LineBlock> blocks;
  unsigned char* cursor = nullptr;  // where the next line goes in the last block
  unsigned char* limit = nullptr;   // end of the last block's room for lines
  std::size_t count = 0;
  // The longest beginning that every line shares: the sort starts after it.
  const unsigned char* firstText = nullptr;
  std::size_t common = 0;
  std::unique_ptr<LineView[]> views;  // the lines in order, once sorted
  bool sorted = false;
};

// Makes room for about bytes of lines in one block, so that a file read whole takes a single allocation.
void Reserve(LineTree& tree, std::uint64_t bytes);
void Insert(LineTree& tree, std::string_view line);
void Release(LineTree& tree);

// How many of the first n bytes of a and b are equal.
std::size_t SharedLength(const unsigned char* a, const unsigned char* b, std::size_t n);

// Orders the views (LineSort.cpp); VisitInOrder calls it. A pending signal stops it with the tree not sorted.
void SortLines(LineTree& tree);

inline std::string_view LineText(const unsigned char* line) {
  std::size_t length = 0;
  unsigned shift = 0;
  while (*line & 0x80) {
    length |= std::size_t(*line++ & 0x7F) << shift;
    shift += 7;
  }
  length |= std::size_t(*line++) << shift;
  return {reinterpret_cast<const char*>(line), length};
}

// Visits lines [from, end) where they lie in the arena, in input order: fetching them ahead hides the jumps
// through it.
template <class Visitor>
void VisitFromArena(const LineView* views, std::size_t from, std::size_t end, Visitor& visit) {
  constexpr std::size_t Ahead = 16;
  for (std::size_t i = from; i < end; ++i) {
    if (i + Ahead < end) Prefetch(views[i + Ahead].line);
    visit(LineText(views[i].line));
  }
}

// Calls visit with each line, in ascending order by Compare; equal lines one after another; none when a pending
// signal stopped the sort or the gathering, which the caller's check then acts on. The calls come from this thread; on
// a large input other threads copy the lines ahead into order, so that this one reads them one after another instead of
// missing the cache at every line.
template <class Visitor>
void VisitInOrder(LineTree& tree, Visitor&& visit) {
  SortLines(tree);
  if (!tree.sorted) return;
  const LineView* views = tree.views.get();
  std::size_t done = 0;
  LineGather gather;
  if (StartGather(gather, tree)) {
    GatheredChunk chunk;
    while (NextChunk(gather, chunk)) {
      const unsigned char* at = chunk.data;
      for (std::size_t n = 0; n < chunk.staged; ++n) {
        const std::string_view text = LineText(at);
        visit(text);
        at = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
      }
      VisitFromArena(views, chunk.first + chunk.staged, chunk.end, visit);
      done = chunk.end;
      ChunkDone(gather);
    }
    FinishGather(gather);
  }
  VisitFromArena(views, done, tree.count, visit);
}
