// The lines of a text read whole: where each begins and ends, by the line-end rule of ReadLine.
#pragma once

#include <cstddef>

#include "system/Machine.h"
#include "system/TextBuffer.h"

// Where the line after the line end at e begins: CR LF is one end.
inline std::size_t AfterLineEnd(const char* text, std::size_t size, std::size_t e) {
  return text[e] == '\r' && e + 1 < size && text[e + 1] == '\n' ? e + 2 : e + 1;
}

// Calls each(start, length, end) for every line that begins in [from, to) of the text; end is where its line end
// is, or the text's size for a last line without one. A line begins at the text's start and after every line end:
// a CR LF, a CR, or an LF, as ReadLine reads them (the text has no Ctrl-Z: ReadText stops before the first).
template <class Each>
void ForEachLine(const TextBuffer& text, std::size_t from, std::size_t to, Each each) {
  const char* t = text.data;
  const std::size_t size = text.size;
  std::size_t p = from;
  if (p >= size) return;
  if (p > 0 && t[p - 1] != '\n' && !(t[p - 1] == '\r' && t[p] != '\n')) {
    const std::size_t e = p + FindAnyOf3Wide(t + p, size - p, '\r', '\n', '\n');
    if (e >= size) return;
    p = AfterLineEnd(t, size, e);
  }
  while (p < to && p < size) {
    const std::size_t e = p + FindAnyOf3Wide(t + p, size - p, '\r', '\n', '\n');
    each(p, e - p, e);
    if (e >= size) return;
    p = AfterLineEnd(t, size, e);
  }
}
