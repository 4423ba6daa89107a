// NameTree: the set of keys under which an index file lists names, for the update command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// A hash set: lookups take constant time whatever the order of the keys, and no key takes an allocation
// of its own. A key of up to 16 bytes (every name field) lives in its slot, so a lookup touches one slot and
// nothing else; a longer key lives in large blocks that never move, and its slot points there.
struct NameTree {
  static constexpr std::size_t InlineKey = 16;
  struct Slot {
    std::uint32_t tag;  // 0 for an empty slot, otherwise derived from the key's hash
    std::uint32_t length;
    char bytes[InlineKey];  // the key itself, or for a longer key a pointer to it
  };
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t blockUsed = 0;
  std::size_t blockSize = 0;
  std::unique_ptr<Slot[]> slots;  // open addressing
  std::size_t capacity = 0;       // a power of two
  std::size_t count = 0;
  // Insertions wait here a little: their slots are fetched ahead while the next keys are hashed, so that a
  // large set does not wait for memory once a key.
  static constexpr unsigned Batch = 16;
  struct Waiting {
    std::uint64_t hash;
    Slot slot;
  };
  Waiting waiting[Batch];
  unsigned waitingCount = 0;
};

void Insert(NameTree& tree, std::string_view key);
// Stores text once and inserts its prefixes of the given lengths, which share that storage.
void InsertPrefixes(NameTree& tree, std::string_view text, std::span<const std::size_t> lengths);
bool Contains(NameTree& tree, std::string_view key);
void Release(NameTree& tree);
