// The text of TextLines and its indexing: the lines found on several threads at once, checked for order, and placed by
// their first byte after the beginning that all of them share.
#include "sort/TextLines.h"

#include <bit>
#include <cstring>
#include <new>

#include "planner/ThreadPlan.h"
#include "run/RunError.h"
#include "sort/LineKey.h"
#include "system/Signals.h"
#include "system/System.h"
#include "system/Threads.h"
#include "textfile/Compare.h"
#include "textfile/LineEnds.h"

// The lines that begin in [from, to) of the text, and what one pass over them found.
struct Segment {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t lines = 0;
  std::size_t bytes = 0;   // the lines' bytes without their ends
  std::size_t common = 0;  // how much every line shares with the text's first line
  bool inOrder = true;
  bool endedByCrLf = true;
  std::size_t firstStart = 0, firstLength = 0, lastStart = 0, lastLength = 0;
  std::size_t counts[256];
  std::size_t next[256];
};

void SegmentsDeleter::operator()(Segment* segments) const { delete[] segments; }

namespace {

int CompareAt(const char* text, std::size_t a, std::size_t aLength, std::size_t b, std::size_t bLength) {
  return Compare({text + a, aLength}, {text + b, bLength});
}

// The first pass: how many lines, what all share with the first, whether they are in order and ended by CR LF, and
// how many begin with each byte, which is all the placement needs when the lines share no beginning (the common
// case).
void Survey(const TextLines& tree, Segment& segment, std::size_t firstLength) {
  std::memset(segment.counts, 0, sizeof segment.counts);
  const char* t = tree.text.data;
  const std::size_t size = tree.text.size;
  const auto* first = reinterpret_cast<const unsigned char*>(t);
  std::size_t common = firstLength;
  std::size_t previous = 0, previousLength = 0;
  ForEachLine(tree.text, segment.from, segment.to, [&](std::size_t start, std::size_t length, std::size_t end) {
    if (segment.lines == 0) {
      segment.firstStart = start;
      segment.firstLength = length;
    } else if (segment.inOrder && CompareAt(t, previous, previousLength, start, length) > 0) {
      segment.inOrder = false;
    }
    if (common != 0) {
      common = SharedLength(first, first + start, length < common ? length : common);
    }
    if (segment.endedByCrLf && !IsCrLfAt(t, size, end)) segment.endedByCrLf = false;
    previous = start;
    previousLength = length;
    ++segment.lines;
    segment.bytes += length;
    ++segment.counts[length == 0 ? 0 : static_cast<unsigned char>(t[start])];
  });
  segment.common = common;
  segment.lastStart = previous;
  segment.lastLength = previousLength;
}

std::uint64_t WhereOf(std::size_t start, std::size_t length) {
  return std::uint64_t(start) << LengthBits | (length < LongLine ? std::uint64_t(length) : LongLine);
}

// For lines that share a beginning, a second pass counts them by their first byte after it; the last pass puts them
// where the counts say.
void Count(const TextLines& tree, Segment& segment) {
  std::memset(segment.counts, 0, sizeof segment.counts);
  const auto* t = reinterpret_cast<const unsigned char*>(tree.text.data);
  const std::size_t depth = tree.common;
  ForEachLine(tree.text, segment.from, segment.to, [&](std::size_t start, std::size_t length, std::size_t) {
    ++segment.counts[KeyAt(Line{t + start, length}, depth) >> 56];
  });
}

// A text mapped from a file that another program cuts meanwhile may change under the passes (its lost pages read as
// zero bytes): a line may then fall in another bucket than it was counted in, and no view is written past the end.
void Place(const TextLines& tree, Segment& segment) {
  const auto* t = reinterpret_cast<const unsigned char*>(tree.text.data);
  const std::size_t depth = tree.common;
  const std::size_t count = tree.count;
  LineView* views = tree.views.get();
  ForEachLine(tree.text, segment.from, segment.to, [&](std::size_t start, std::size_t length, std::size_t) {
    const std::uint64_t key = KeyAt(Line{t + start, length}, depth);
    const std::size_t at = segment.next[key >> 56]++;
    if (at < count) views[at] = LineView{key, WhereOf(start, length)};
  });
}

// Runs work on each segment, one thread a segment; a thread that cannot be had leaves its segment to this one.
// The threads only read the text and write what is theirs: they never allocate.
template <class Work>
void OnEachSegment(Segment* segments, unsigned count, Work work) {
  auto each = [&](unsigned i) { work(segments[i]); };
  RunOnWorkers(count, each);
}

}  // namespace

std::size_t SharedLength(const unsigned char* a, const unsigned char* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t x = LoadLittleEndian64(a + i), y = LoadLittleEndian64(b + i);
    // The lowest differing bit of little-endian numbers lies in the first differing byte.
    if (x != y) return i + std::size_t(std::countr_zero(x ^ y) / 8);
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

void ForgetLines(TextLines& tree) {
  tree.views.reset();
  tree.segments.reset();
  tree.count = tree.common = 0;
  tree.lineBytes = 0;
  tree.segmentCount = 0;
  tree.indexed = tree.placed = tree.sorted = tree.inOrder = tree.endedByCrLf = false;
}

void Release(TextLines& tree) {
  ReleaseText(tree.text);
  ForgetLines(tree);
}

void IndexLines(TextLines& tree) {
  if (tree.indexed) return;
  const std::size_t size = tree.text.size;
  const unsigned segmentCount = ThreadsFor(size, PlaceSegmentBytes);
  tree.segments.reset(new Segment[MostThreads]);
  Segment* segments = tree.segments.get();
  for (unsigned i = 0; i < segmentCount; ++i) {
    segments[i].from = size / segmentCount * i;
    segments[i].to = i + 1 == segmentCount ? size : size / segmentCount * (i + 1);
  }
  const std::size_t firstLength = FindLineEnd(tree.text.data, size);
  OnEachSegment(segments, segmentCount, [&](Segment& segment) { Survey(tree, segment, firstLength); });
  std::size_t count = 0, bytes = 0;
  std::size_t common = firstLength;
  bool inOrder = true, endedByCrLf = true;
  const Segment* previous = nullptr;
  for (unsigned i = 0; i < segmentCount; ++i) {
    const Segment& segment = segments[i];
    if (segment.lines == 0) continue;
    count += segment.lines;
    bytes += segment.bytes;
    common = segment.common < common ? segment.common : common;
    inOrder = inOrder && segment.inOrder;
    endedByCrLf = endedByCrLf && segment.endedByCrLf;
    if (previous != nullptr && inOrder &&
        CompareAt(tree.text.data, previous->lastStart, previous->lastLength, segment.firstStart, segment.firstLength) >
            0) {
      inOrder = false;
    }
    previous = &segment;
  }
  tree.count = count;
  tree.lineBytes = bytes;
  tree.common = count > 1 ? common : 0;
  tree.inOrder = inOrder;
  tree.endedByCrLf = endedByCrLf;
  tree.segmentCount = segmentCount;
  tree.indexed = !SignalPending();
}

void PlaceLines(TextLines& tree) {
  IndexLines(tree);
  if (!tree.indexed || tree.placed) return;
  Segment* segments = tree.segments.get();
  const unsigned segmentCount = tree.segmentCount;
  const std::size_t count = tree.count;
  tree.views.reset(count == 0 ? nullptr : new (std::nothrow) LineView[count]);
  if (count != 0 && tree.views == nullptr) OutOfMemory();
  if (count != 0) AdviseLargePages(tree.views.get(), count * sizeof(LineView));
  if (tree.common != 0) OnEachSegment(segments, segmentCount, [&](Segment& segment) { Count(tree, segment); });
  std::size_t at = 0;
  for (int b = 0; b < 256; ++b) {
    tree.starts[b] = at;
    for (unsigned i = 0; i < segmentCount; ++i) {
      segments[i].next[b] = at;
      at += segments[i].counts[b];
    }
  }
  tree.starts[256] = at;
  OnEachSegment(segments, segmentCount, [&](Segment& segment) { Place(tree, segment); });
  // Views placed from bytes that changed meanwhile are not all of the lines: the caller's check of the file stops it.
  tree.placed = !SignalPending() && !TextLostPages(tree.text);
}

bool WrittenAlready(TextLines& tree) {
  IndexLines(tree);
  return tree.indexed && tree.inOrder && tree.endedByCrLf && !tree.text.cut;
}
