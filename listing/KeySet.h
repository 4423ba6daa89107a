// KeySet: the set of keys under which update finds the names that an index lists. It stands for the index's tree of
// names (the NameTree of its design), held as a hash set rather than a tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// A hash set: lookups take constant time whatever the order of the keys, and no key takes an allocation of its
// own. A key of up to 16 bytes (every name field) is copied into its slot, so that a lookup touches one slot and
// nothing else. A longer key is not copied: its slot points to it, so it must stay where it is, unchanged, while
// the set holds it (update keeps the index's text while it looks names up). Each key carries the kinds it was
// inserted as (bits the caller chooses), so that one slot serves a key of several kinds. Keys have at most
// 65535 bytes.
struct KeySet {
  static constexpr std::size_t InlineKey = 16;
  struct Slot {
    std::uint32_t tag;  // 0 for an empty slot, otherwise derived from the key's hash
    std::uint16_t length;
    std::uint16_t kinds;
    char bytes[InlineKey];  // the key itself, or for a longer key a pointer to it
  };
  struct FreeSlots {
    void operator()(Slot* slots) const;
  };
  std::unique_ptr<Slot[], FreeSlots> slots;  // open addressing
  std::size_t capacity = 0;                  // a power of two
  std::size_t count = 0;                     // keys in the set
};

// Makes room for keys keys, so that the table does not grow (and rehash) while they are inserted.
void Reserve(KeySet& set, std::size_t keys);
// The bytes of the table that Reserve(keys) makes for an empty set.
std::size_t TableBytes(std::size_t keys);
void Insert(KeySet& set, std::string_view key, std::uint16_t kinds = 1);
// The same, with the key's hash (HashOf) computed before.
void Insert(KeySet& set, std::string_view key, std::uint64_t hash, std::uint16_t kinds);
// Whether key was inserted as one of kinds.
bool Contains(KeySet& set, std::string_view key, std::uint16_t kinds = 0xFFFF);
// The same, with the key's hash (HashOf) computed before: a lookup prepared ahead.
bool Contains(KeySet& set, std::string_view key, std::uint64_t hash, std::uint16_t kinds);
std::uint64_t HashOf(std::string_view key);
void Release(KeySet& set);
