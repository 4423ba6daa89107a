// The sort's key of a line: seven of its bytes from a depth, big-endian, and how many of those seven it has.
//
// Comparing keys as numbers orders the lines as Compare does; equal keys with a low byte of 7 mean "look deeper",
// any other equal keys mean equal lines. Shared by the indexing, which places the first level, and the sort.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sort/LineTree.h"
#include "system/Machine.h"

struct Line {
  const unsigned char* text;
  std::size_t length;
};

inline Line LineIn(const LineTree& tree, const LineView& view) {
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
