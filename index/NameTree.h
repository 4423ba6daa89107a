// NameTree: the set of keys under which an index file lists names, for the update command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// A hash set: lookups take constant time whatever the order of the keys, and no key takes an allocation
// of its own. Keys live in large blocks that never move; slots refer to them.
struct NameTree {
  struct Slot {
    const char* key = nullptr;
    std::uint32_t length = 0;
    std::uint32_t tag = 0;  // 0 for an empty slot, otherwise derived from the key's hash
  };
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t blockUsed = 0;
  std::size_t blockSize = 0;
  std::vector<Slot> slots;  // open addressing; the size is a power of two
  std::size_t count = 0;
};

void Insert(NameTree& tree, std::string_view key);
// Stores text once and inserts its prefixes of the given lengths, which share that storage.
void InsertPrefixes(NameTree& tree, std::string_view text, std::span<const std::size_t> lengths);
bool Contains(const NameTree& tree, std::string_view key);
void Release(NameTree& tree);
