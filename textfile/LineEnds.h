// Line ends and the end of the text: the one rule that every reader and writer of the program's text follows. CR LF,
// CR alone and LF alone each end a line; every line is written with CR LF; the first Ctrl-Z ends the text.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "system/Machine.h"
#include "system/TextBuffer.h"

inline constexpr char CarriageReturn = '\r';
inline constexpr char LineFeed = '\n';
// The end-of-text mark, Ctrl-Z: what follows it is no part of the text.
inline constexpr char EndOfText = 0x1A;
// How every line that the program writes ends.
inline constexpr std::string_view LineEnd = "\r\n";
// How the lines of the work files that only the program itself reads back end (the listing in parts): LF alone.
inline constexpr std::string_view WorkLineEnd = "\n";

inline bool IsLineEnd(char c) { return c == CarriageReturn || c == LineFeed; }

// The first line end in [p, p + n), or n: a text read whole, whose end-of-text mark is behind it already.
inline std::size_t FindLineEnd(const char* p, std::size_t n) {
  return FindAnyOf3Wide(p, n, CarriageReturn, LineFeed, LineFeed);
}

// The first line end or end-of-text mark in [p, p + n), or n: where a reader of the text as it comes stops.
inline std::size_t FindLineOrTextEnd(const char* p, std::size_t n) {
  return FindAnyOf3Wide(p, n, CarriageReturn, LineFeed, EndOfText);
}

// The first end-of-text mark in [p, p + n), or n.
inline std::size_t FindTextEnd(const char* p, std::size_t n) {
  const void* mark = n == 0 ? nullptr : std::memchr(p, EndOfText, n);
  return mark == nullptr ? n : std::size_t(static_cast<const char*>(mark) - p);
}

// Whether bytes, which follow an end-of-text mark, are only more of them: the padding that may follow it.
inline bool AllPadding(std::string_view bytes) { return bytes.find_first_not_of(EndOfText) == std::string_view::npos; }

// Whether the line end at e of a text of size bytes is a CR LF, as the program writes it.
inline bool IsCrLfAt(const char* text, std::size_t size, std::size_t e) {
  return e + 1 < size && text[e] == CarriageReturn && text[e + 1] == LineFeed;
}

// Where the line after the line end at e begins: CR LF is one end.
inline std::size_t AfterLineEnd(const char* text, std::size_t size, std::size_t e) {
  return IsCrLfAt(text, size, e) ? e + LineEnd.size() : e + 1;
}

// Calls each(start, length, end) for every line that begins in [from, to) of a text read whole; end is where its
// line end is, or the text's size for a last line without one. A line begins at the text's start and after every
// line end.
template <class Each>
void ForEachLine(const TextBuffer& text, std::size_t from, std::size_t to, Each each);
// The same over the size bytes at t, a stretch of a text that ends in a line end or at the text's end, with a
// TextBuffer's slack after it.
template <class Each>
void ForEachLineIn(const char* t, std::size_t size, std::size_t from, std::size_t to, Each each) {
  std::size_t p = from;
  if (p >= size) return;
  if (p > 0 && t[p - 1] != LineFeed && !(t[p - 1] == CarriageReturn && t[p] != LineFeed)) {
    const std::size_t e = p + FindLineEnd(t + p, size - p);
    if (e >= size) return;
    p = AfterLineEnd(t, size, e);
  }
  while (p < to && p < size) {
    const std::size_t e = p + FindLineEnd(t + p, size - p);
    each(p, e - p, e);
    if (e >= size) return;
    p = AfterLineEnd(t, size, e);
  }
}

template <class Each>
void ForEachLine(const TextBuffer& text, std::size_t from, std::size_t to, Each each) {
  ForEachLineIn(text.data, text.size, from, to, each);
}

// Where the whole lines at the start of a text end: after the last line end that is known to be whole (a CR at the
// very end may be the first half of a CR LF); 0 when there is none (a line longer than the text holds).
inline std::size_t WholeLinesEnd(const TextBuffer& text) {
  const char* t = text.data;
  const std::size_t size = text.size;
  const void* lf = size == 0 ? nullptr : memrchr(t, LineFeed, size);
  const void* cr = size < 2 ? nullptr : memrchr(t, CarriageReturn, size - 1);
  const std::size_t afterLf = lf == nullptr ? 0 : std::size_t(static_cast<const char*>(lf) - t) + 1;
  const std::size_t afterCr = cr == nullptr ? 0 : std::size_t(static_cast<const char*>(cr) - t) + 1;
  return afterLf > afterCr ? afterLf : afterCr;
}
