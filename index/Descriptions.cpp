// Counting the lines of an index that hold a description, a stretch of its text at a time.
#include "index/Descriptions.h"

#include <cstring>

#include "index/Characters.h"
#include "index/EntryName.h"
#include "runtime/LineEnds.h"
#include "system/Machine.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The first byte in [from, size) that begins a word after a blank, or size; from follows a line end or is 0.
std::size_t NextWordAfterBlank(const char* text, std::size_t from, std::size_t size) {
  if (from >= size) return size;
  return from + FindWordAfterBlank(text + from, size - from);
}

// Where the last line end in [from, size) is followed by the next line, or from when there is none.
std::size_t AfterLastLineEnd(const char* text, std::size_t from, std::size_t size) {
  std::size_t after = from;
  for (const char end : {CarriageReturn, LineFeed}) {
    const void* found = size > from ? memrchr(text + from, end, size - from) : nullptr;
    if (found != nullptr) after = std::max(after, std::size_t(static_cast<const char*>(found) - text) + 1);
  }
  return after;
}

}  // namespace

bool HoldsDescription(std::string_view line) {
  const std::size_t last = line.find_last_not_of(" \t");
  if (last == std::string_view::npos) return false;
  line = line.substr(0, last + 1);
  const std::string_view field = FirstCharacters(line, NameFieldWidth);
  if (field.size() == line.size()) return false;
  return IsBlank(field.back()) || line.find_first_of(" \t", field.size()) != line.npos;
}

void CountDescriptions(DescriptionCount& count, std::string_view stretch) {
  if (count.ended) return;
  if (const std::size_t mark = FindTextEnd(stretch.data(), stretch.size()); mark < stretch.size()) {
    stretch = stretch.substr(0, mark);
    count.ended = true;
  }
  const char* text = stretch.data();
  const std::size_t size = stretch.size();
  std::size_t start = 0;
  // The first line goes on with the one that the last stretch did not end.
  if (!count.partial.empty()) {
    start = FindLineEnd(text, size);
    count.partial.append(text, start);
    if (start == size) return;
    count.lines += HoldsDescription(count.partial);
    count.partial.clear();
    ++start;
  }
  // The last line waits for the stretch that ends it.
  const std::size_t whole = AfterLastLineEnd(text, start, size);
  count.partial.assign(text + whole, size - whole);
  for (std::size_t at = NextWordAfterBlank(text, start, whole); at < whole;) {
    std::size_t line = at;
    while (line > start && !IsLineEnd(text[line - 1])) --line;
    const std::size_t end = at + FindLineEnd(text + at, whole - at);
    count.lines += HoldsDescription(std::string_view(text + line, end - line));
    at = end + 1 < whole ? NextWordAfterBlank(text, end + 1, whole) : whole;
  }
}

void FinishCounting(DescriptionCount& count) {
  count.lines += HoldsDescription(count.partial);
  count.partial.clear();
}
