// TextLines: every line of a text held once, where it was read, and handed out in Compare's order. It stands for the
// tree of lines of the index's design (its LineTree), held as the text with a view of each line rather than a tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "system/Machine.h"
#include "system/TextBuffer.h"
#include "textfile/LineEnds.h"

// One line as the sort moves it: eight bytes of its key from the current depth, cached so that most comparisons
// never touch the text (KeyAt in LineKey.h), and where the line is in the text: its offset in the high
// bits, its length in the low ones, or LongLine for a line too long for them, whose end is then looked for.
struct LineView {
  std::uint64_t key;
  std::uint64_t where;
};

inline constexpr unsigned LengthBits = 20;
inline constexpr std::uint64_t LongLine = (std::uint64_t(1) << LengthBits) - 1;

struct Segment;
struct SegmentsDeleter {
  void operator()(Segment* segments) const;
};

struct TextLines {
  // The text as it was read: lines ended by CR LF, CR or LF, the last perhaps by the text's end.
  TextBuffer text;
  std::unique_ptr<LineView[]> views;  // once placed: the lines, by their first byte after the shared beginning
  std::size_t count = 0;
  std::uint64_t lineBytes = 0;   // once indexed: the lines' bytes without their ends, so that the sorted text,
                                 // each line ended by LineEnd, is lineBytes + LineEnd.size() * count long
  std::size_t common = 0;        // the longest beginning that every line shares: the sort starts after it
  std::size_t starts[257] = {};  // where the views of each first byte begin
  std::unique_ptr<Segment[], SegmentsDeleter> segments;  // the parts of the text that threads index
  unsigned segmentCount = 0;
  bool indexed = false;  // the lines are counted and checked
  bool placed = false;   // and the views placed
  bool sorted = false;
  // What the indexing found: every line is in order already, and also ended by CR LF, the last one included.
  bool inOrder = false;
  bool endedByCrLf = false;
};

void Release(TextLines& tree);
// Forgets the lines found in the text, but keeps the text, for a text that changes (the next run of a sort).
void ForgetLines(TextLines& tree);

// Finds the lines of the text, on several threads for a large one, and checks whether they are in order already. A
// pending signal leaves the tree not indexed.
void IndexLines(TextLines& tree);
// Indexes the lines if need be, and places their views by their first byte after the beginning that all of them
// share, on several threads (SortLines calls it). A pending signal, or a mapped text that lost pages to a cut of its
// file (TextLostPages), leaves them not placed.
void PlaceLines(TextLines& tree);
// Whether writing the lines in order would give the text as it is: in order, every line ended by CR LF, and
// nothing cut at a Ctrl-Z. A file like that needs no rewrite.
bool WrittenAlready(TextLines& tree);

// How many of the first n bytes of a and b are equal.
std::size_t SharedLength(const unsigned char* a, const unsigned char* b, std::size_t n);

// The text of the line that view refers to.
inline std::string_view LineOf(const TextLines& tree, const LineView& view) {
  const char* start = tree.text.data + (view.where >> LengthBits);
  std::size_t length = std::size_t(view.where & LongLine);
  if (length == LongLine) {
    const char* end = tree.text.data + tree.text.size;
    length = FindLineEnd(start, std::size_t(end - start));
  }
  return {start, length};
}

// Visits lines [from, end) in order, where they lie in the text: fetching them ahead hides the jumps through it.
template <class Visitor>
void VisitFromText(const TextLines& tree, std::size_t from, std::size_t end, Visitor& visit) {
  constexpr std::size_t Ahead = 16;
  const LineView* views = tree.views.get();
  for (std::size_t i = from; i < end; ++i) {
    if (i + Ahead < end) Prefetch(tree.text.data + (views[i + Ahead].where >> LengthBits));
    visit(LineOf(tree, views[i]));
  }
}
