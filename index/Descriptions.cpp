// Taking in the lines of an index that may hold descriptions, a stretch of its text at a time: only the words after
// blanks are looked for, which most lines of an index do not hold, and nothing is kept of the others.
#include "index/Descriptions.h"

#include <algorithm>
#include <functional>

#include "system/Machine.h"
#include "system/Paths.h"
#include "textfile/LineEnds.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view WithoutEndBlanks(std::string_view line) {
  const std::size_t last = line.find_last_not_of(" \t");
  return last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
}

void TakeWorded(IndexLines& lines, std::string_view line, bool tooLong) {
  line = WithoutEndBlanks(line);
  // A line longer than the longest name, its blanks at the end aside, is no listing's.
  if (tooLong || line.size() > LongestName) {
    ++lines.longer;
  } else {
    lines.worded.push_back(std::hash<std::string_view>{}(line));
  }
}

void EndPartial(IndexLines& lines) {
  if (lines.partialWorded) TakeWorded(lines, lines.partial, lines.partialTooLong);
  lines.partial.clear();
  lines.partialTooLong = lines.partialWorded = lines.partialBlank = false;
}

// The next bytes of the line that the stretches end inside.
void GoOnWithPartial(IndexLines& lines, std::string_view bytes) {
  if (bytes.empty()) return;
  lines.partialWorded = lines.partialWorded || (lines.partialBlank && !IsBlank(bytes[0])) ||
                        FindWordAfterBlank(bytes.data(), bytes.size()) < bytes.size();
  const std::size_t room = LongestName + 1 - std::min(lines.partial.size(), LongestName + 1);
  lines.partial.append(bytes.substr(0, room));
  lines.partialTooLong =
      lines.partialTooLong || (bytes.size() > room && bytes.find_first_not_of(" \t", room) != std::string_view::npos);
  lines.partialBlank = IsBlank(bytes.back());
}

void TakeAfterMark(IndexLines& lines, std::string_view text) { lines.afterMark = lines.afterMark || !AllPadding(text); }

}  // namespace

void TakeLines(IndexLines& lines, std::string_view stretch) {
  if (lines.ended) return TakeAfterMark(lines, stretch);
  const std::size_t mark = FindTextEnd(stretch.data(), stretch.size());
  const char* text = stretch.data();
  const std::size_t size = mark;
  const std::size_t firstEnd = FindLineEnd(text, size);
  GoOnWithPartial(lines, std::string_view(text, firstEnd));
  if (firstEnd < size) {
    EndPartial(lines);
    // The whole lines after it, each one that holds a word after a blank found by that word; the last line, which
    // the stretch may not end, goes on in the next.
    const std::size_t whole = firstEnd + 1, last = [&] {
      std::size_t after = whole;
      for (const char end : {CarriageReturn, LineFeed}) {
        const void* found = size > whole ? memrchr(text + whole, end, size - whole) : nullptr;
        if (found != nullptr) after = std::max(after, std::size_t(static_cast<const char*>(found) - text) + 1);
      }
      return after;
    }();
    for (std::size_t at = whole; at < last;) {
      const std::size_t word = at + FindWordAfterBlank(text + at, last - at);
      if (word >= last) break;
      std::size_t start = word;
      while (start > at && !IsLineEnd(text[start - 1])) --start;
      const std::size_t end = word + FindLineEnd(text + word, last - word);
      TakeWorded(lines, std::string_view(text + start, end - start), false);
      at = end + 1;
    }
    GoOnWithPartial(lines, std::string_view(text + last, size - last));
  }
  if (mark < stretch.size()) {
    // The mark ends the text, and its last line.
    EndPartial(lines);
    lines.ended = true;
    TakeAfterMark(lines, stretch.substr(mark + 1));
  }
}

void FinishLines(IndexLines& lines) { EndPartial(lines); }

bool MayHoldDescriptions(const IndexLines& old) { return !old.worded.empty() || old.longer > 0 || old.afterMark; }

std::uint64_t DescriptionsOf(const IndexLines& old, IndexLines& fresh) {
  std::sort(fresh.worded.begin(), fresh.worded.end());
  std::uint64_t descriptions = old.longer + (old.afterMark ? 1 : 0);
  for (const std::uint64_t line : old.worded) {
    descriptions += !std::binary_search(fresh.worded.begin(), fresh.worded.end(), line);
  }
  return descriptions;
}
