// Marking what an index lists: a regular file read in pieces, each marked by the thread that read it while it is in
// the caches; any other text (a stream, a text that a Ctrl-Z ends) read a window at a time, each marked on threads.
#include "listing/IndexMarking.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <vector>

#include "planner/ThreadPlan.h"
#include "run/RunError.h"
#include "system/Machine.h"
#include "system/Threads.h"
#include "textfile/LineEnds.h"

namespace {

// What of a line decides what it lists: a long name has at most LongestName bytes, and the byte after it tells
// whether it ends there.
constexpr std::size_t LineHead = LongestName + 1;
// A piece, read and marked while it is in the thread's own cache, which windows read on some threads and marked on
// others are not.
constexpr std::size_t PieceBytes = std::size_t(256) << 10;

// Where a piece's lines begin, for the longest line: the first and the last that begin in it, and the longest of
// those before the last (whose end may lie in a later piece).
struct PieceLines {
  std::uint64_t first = 0, last = 0;
  std::uint64_t longest = 0;
  bool any = false;
};

// Each thread's room for a line's long keys, apart from the others' (it is written once a line).
struct alignas(ApartBytes) Lengths {
  std::vector<std::size_t> lengths;
};

struct PieceMarking {
  ScannedNames* names = nullptr;
  std::vector<PieceLines> pieces;  // written once a piece, by the thread that read it
  Lengths lengths[MostThreads];
};

void MarkPiece(void* context, const TextPiece& piece) {
  PieceMarking& marking = *static_cast<PieceMarking*>(context);
  std::vector<std::size_t>& lengths = marking.lengths[piece.worker].lengths;
  PieceLines lines;
  ForEachLineIn(piece.data, piece.size, piece.from, piece.to, [&](std::size_t start, std::size_t length, std::size_t) {
    const std::uint64_t at = piece.offset + start;
    if (lines.any) lines.longest = std::max(lines.longest, at - lines.last);
    if (!lines.any) lines.first = at;
    lines.last = at;
    lines.any = true;
    MarkLine(*marking.names, {piece.data + start, length}, lengths);
  });
  marking.pieces[piece.index] = lines;
}

// The longest line of the pieces, line ends counted: from each line's beginning to the next one's, or to the end.
std::uint64_t LongestLineOf(const std::vector<PieceLines>& pieces, std::uint64_t size) {
  std::uint64_t longest = 0, last = 0;
  bool any = false;
  for (const PieceLines& lines : pieces) {
    if (!lines.any) continue;
    if (any) longest = std::max(longest, lines.first - last);
    longest = std::max(longest, lines.longest);
    last = lines.last;
    any = true;
  }
  return any ? std::max(longest, size - last) : size;
}

// The window being marked, cut into as many shares as there are threads: a line belongs to the share in which it
// begins.
void MarkWindow(ScannedNames& names, const char* data, std::size_t size) {
  const unsigned shares = ThreadsFor(size, MarkShareBytes);
  Lengths lengths[MostThreads];
  for (unsigned i = 0; i < shares; ++i) lengths[i].lengths.reserve(LongestName + 1);
  const auto mark = [&](unsigned share) {
    const std::size_t each = size / shares;
    const std::size_t from = each * share, to = share + 1 == shares ? size : each * (share + 1);
    ForEachLineIn(data, size, from, to, [&](std::size_t start, std::size_t length, std::size_t) {
      MarkLine(names, {data + start, length}, lengths[share].lengths);
    });
  };
  RunOnWorkers(shares, mark);
}

// Any text, a window at a time: the lines that end in it are marked, and what follows them goes to its start.
void MarkWindows(ScannedNames& names, TextFile& index, std::size_t windowBytes, std::size_t longestLine) {
  TextBuffer text;
  // Read through, and looked at where it lies: no huge pages (TextBuffer::hugePages).
  text.hugePages = false;
  std::uint64_t openLine = 0;  // the bytes of the line that the window ends in, so far
  for (;;) {
    const bool ended = ReadText(index, text, windowBytes);
    if (PendingError != 0) return;
    const std::size_t whole = WholeLinesEnd(text);
    openLine = whole > 0 ? text.size - whole : openLine + text.size;
    // A line longer than a sort of the same budget could hold is error 203 here as there, before an endless one
    // (/dev/zero) is read for ever.
    if (openLine > longestLine) OutOfMemory();
    std::size_t marked = ended ? text.size : whole;
    std::string_view rest(text.data + marked, text.size - marked);
    if (!ended && rest.size() > LineHead) {
      // A line longer than what is left of the window: its head, which decides what it lists, is marked as a line
      // of its own, and the rest of it follows a slash in the next window, a line that lists nothing, since no name
      // holds a slash.
      marked += LineHead;
      rest = "/";
    }
    MarkWindow(names, text.data, marked);
    if (ended) return;
    std::memmove(text.data, rest.data(), rest.size());
    text.size = rest.size();
  }
}

}  // namespace

void MarkListedNames(ScannedNames& names, TextFile& index, std::size_t windowBytes, std::size_t longestLine) {
  PieceMarking marking;
  marking.names = &names;
  marking.pieces.resize(std::size_t(PiecesOf(index, PieceBytes)));
  for (unsigned i = 0; i < PieceThreads(index, PieceBytes); ++i) marking.lengths[i].lengths.reserve(LongestName + 1);
  switch (ReadTextInPieces(index, PieceBytes, LineHead, MarkPiece, &marking)) {
    case PiecesRead::Whole:
      if (LongestLineOf(marking.pieces, index.reading.offset) > longestLine) OutOfMemory();
      return;
    case PiecesRead::Failed: return;
    case PiecesRead::Declined: break;
  }
  // What the pieces marked stands for nothing: the text is read again as it comes.
  ClearMarks(names);
  marking.pieces = {};
  MarkWindows(names, index, std::max(windowBytes, 4 * LineHead), longestLine);
}
