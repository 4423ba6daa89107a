// The LineTree's arena: lines stored one after another with their lengths, in few large blocks.
#include "index/LineTree.h"

#include <bit>
#include <cstring>

#include "runtime/Machine.h"

namespace {

// The sort reads eight bytes at any place of a line: a block ends with that much room beyond its lines.
constexpr std::size_t Slack = 8;
constexpr std::size_t FirstGrowth = std::size_t(1) << 20;
constexpr std::size_t LargestGrowth = std::size_t(64) << 20;

std::size_t VarintSize(std::size_t length) {
  std::size_t size = 1;
  while (length >= 0x80) {
    length >>= 7;
    ++size;
  }
  return size;
}

void AddBlock(LineTree& tree, std::size_t room) {
  if (!tree.blocks.empty()) tree.blocks.back().used = std::size_t(tree.cursor - tree.blocks.back().data.get());
  LineBlock block;
  // Not value-initialized: pages the lines never reach are never touched.
  block.data.reset(new unsigned char[room + Slack]);
  AdviseLargePages(block.data.get(), room + Slack);
  std::memset(block.data.get() + room, 0, Slack);
  block.capacity = room;
  tree.cursor = block.data.get();
  tree.limit = tree.cursor + room;
  tree.blocks.push_back(std::move(block));
}

// Standard input has no size to reserve from: blocks grow with what has been read so far.
std::size_t NextGrowth(const LineTree& tree) {
  std::size_t size = tree.blocks.empty() ? FirstGrowth : tree.blocks.back().capacity * 2;
  return size < LargestGrowth ? size : LargestGrowth;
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

void Reserve(LineTree& tree, std::uint64_t bytes) {
  if (bytes == 0) return;
  // A line costs its text and a length of one byte below 128 bytes, about one more per 128 above: the line end
  // that the file spends on it pays for that, but for the last line and for lines longer than 127.
  AddBlock(tree, std::size_t(bytes + bytes / 64 + 16));
}

void Insert(LineTree& tree, std::string_view line) {
  const std::size_t length = line.size();
  const std::size_t need = VarintSize(length) + length;
  if (std::size_t(tree.limit - tree.cursor) < need) {
    const std::size_t growth = NextGrowth(tree);
    AddBlock(tree, need > growth ? need : growth);
  }
  unsigned char* at = tree.cursor;
  std::size_t rest = length;
  while (rest >= 0x80) {
    *at++ = static_cast<unsigned char>(rest | 0x80);
    rest >>= 7;
  }
  *at++ = static_cast<unsigned char>(rest);
  std::memcpy(at, line.data(), length);
  if (tree.count == 0) {
    tree.firstText = at;
    tree.common = length;
  } else if (tree.common != 0) {
    tree.common = SharedLength(tree.firstText, at, length < tree.common ? length : tree.common);
  }
  tree.cursor = at + length;
  ++tree.count;
}

void Release(LineTree& tree) { tree = LineTree{}; }
