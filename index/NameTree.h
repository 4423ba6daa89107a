// NameTree: a set of keys, the one under which update finds the names that an index lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// A hash set: lookups take constant time whatever the order of the keys, and no key takes an allocation of its
// own. A key of up to 16 bytes (every name field) is copied into its slot, so that a lookup touches one slot and
// nothing else. A longer key is not copied: its slot points to it, so it must stay where it is, unchanged, while
// the set holds it (the Listed set keeps the text its keys come from).
struct NameTree {
  static constexpr std::size_t InlineKey = 16;
  struct Slot {
    std::uint32_t tag;  // 0 for an empty slot, otherwise derived from the key's hash
    std::uint32_t length;
    char bytes[InlineKey];  // the key itself, or for a longer key a pointer to it
  };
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
bool Contains(NameTree& tree, std::string_view key);
void Release(NameTree& tree);
