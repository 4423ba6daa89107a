// The sort's key of a line: seven of its bytes from a depth, big-endian, and how many of those seven it has.
//
// Comparing keys as numbers orders the lines as Compare does; equal keys with a low byte of 7 mean "look deeper"
// (LooksDeeper), any other equal keys mean equal lines. Shared by the indexing, which places the first level, the
// sort and the merge of runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sort/TextLines.h"
#include "system/Machine.h"
#include "textfile/Compare.h"

struct Line {
  const unsigned char* text;
  std::size_t length;
};

inline Line LineIn(const TextLines& tree, const LineView& view) {
  const std::string_view text = LineOf(tree, view);
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The text keeps readable bytes after its end, so the load never needs a length check.
inline std::uint64_t KeyAt(Line line, std::size_t depth) {
  constexpr std::uint64_t KeyMask[8] = {
      0,
      0xFF00000000000000ull,
      0xFFFF000000000000ull,
      0xFFFFFF0000000000ull,
      0xFFFFFFFF00000000ull,
      0xFFFFFFFFFF000000ull,
      0xFFFFFFFFFFFF0000ull,
      0xFFFFFFFFFFFFFF00ull,
  };
  const std::size_t rest = line.length - depth;
  const std::size_t known = rest < 7 ? rest : 7;
  return (LoadBigEndian64(line.text + depth) & KeyMask[known]) | known;
}

// Whether equal keys leave their lines undecided: the key held all seven bytes, so the lines may differ further on.
inline bool LooksDeeper(std::uint64_t key) { return (key & 0xFF) == 7; }

// The order of two lines by their keys taken at depth: the keys decide, or, where they are equal and look deeper,
// the rest of the lines after the key's bytes.
inline bool KeyLess(std::uint64_t aKey, std::string_view a, std::uint64_t bKey, std::string_view b, std::size_t depth) {
  if (aKey != bKey) return aKey < bKey;
  if (!LooksDeeper(aKey)) return false;
  return Compare(a.substr(depth + 7), b.substr(depth + 7)) < 0;
}
