// The KeySet as an open-addressing hash set; no recursion, and one hash and a probe or two per lookup.
#include "listing/KeySet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "run/RunError.h"
#include "system/Machine.h"
#include "textfile/Compare.h"

namespace {

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 31;
  h *= 0x7FB5D329728EA185ull;
  h ^= h >> 27;
  h *= 0x81DADEF4BC2DD44Dull;
  return h ^ (h >> 33);
}

std::uint64_t Hash(std::string_view key) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.data() + i, 8);
    h = Mix(h ^ word);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, key.data() + i, key.size() - i);
  return Mix(h ^ tail);
}

std::uint32_t TagOf(std::uint64_t hash) { return std::uint32_t(hash >> 32) | 1u; }

std::string_view KeyOf(const KeySet::Slot& slot) {
  if (slot.length <= KeySet::InlineKey) return {slot.bytes, slot.length};
  const char* stored;
  std::memcpy(&stored, slot.bytes, sizeof stored);
  return {stored, slot.length};
}

// The slot that holds key, or the empty slot where it belongs.
std::size_t Probe(const KeySet& set, std::string_view key, std::uint64_t hash) {
  const std::size_t mask = set.capacity - 1;
  const std::uint32_t tag = TagOf(hash);
  for (std::size_t i = std::size_t(hash) & mask;; i = (i + 1) & mask) {
    const KeySet::Slot& slot = set.slots[i];
    if (slot.tag == 0) return i;
    if (slot.tag == tag && slot.length == key.size() && Compare(KeyOf(slot), key) == 0) return i;
  }
}

void Resize(KeySet& set, std::size_t capacity) {
  const std::size_t oldCapacity = set.capacity;
  std::unique_ptr<KeySet::Slot[], KeySet::FreeSlots> old = std::move(set.slots);
  set.capacity = capacity;
  // Zeroed by calloc, which for a large table means fresh pages that the system zeroes once, as they are touched.
  // Not advised for huge pages, though lookups land anywhere: a fresh huge page can cost far more to touch than it
  // saves, as TextBuffer::hugePages says.
  set.slots.reset(static_cast<KeySet::Slot*>(std::calloc(set.capacity, sizeof(KeySet::Slot))));
  if (set.slots == nullptr) OutOfMemory();
  for (std::size_t i = 0; i < oldCapacity; ++i) {
    const KeySet::Slot& slot = old[i];
    if (slot.tag != 0) set.slots[Probe(set, KeyOf(slot), Hash(KeyOf(slot)))] = slot;
  }
}

// At most three quarters full, so that a probe soon meets an empty slot.
std::size_t CapacityFor(std::size_t keys) {
  std::size_t capacity = 1024;
  while (keys * 4 > capacity * 3) capacity *= 2;
  return capacity;
}

}  // namespace

void Reserve(KeySet& set, std::size_t keys) {
  const std::size_t capacity = CapacityFor(set.count + keys);
  if (capacity > set.capacity) Resize(set, capacity);
}

std::size_t TableBytes(std::size_t keys) { return CapacityFor(keys) * sizeof(KeySet::Slot); }

void Insert(KeySet& set, std::string_view key, std::uint16_t kinds) { Insert(set, key, Hash(key), kinds); }

void Insert(KeySet& set, std::string_view key, std::uint64_t hash, std::uint16_t kinds) {
  if ((set.count + 1) * 4 > set.capacity * 3) Resize(set, CapacityFor(set.count + 1));
  KeySet::Slot& slot = set.slots[Probe(set, key, hash)];
  // A key already in the set takes the new kinds in its slot.
  if (slot.tag != 0) {
    slot.kinds |= kinds;
    return;
  }
  slot.tag = TagOf(hash);
  slot.length = std::uint16_t(key.size());
  slot.kinds = kinds;
  if (key.size() <= KeySet::InlineKey) {
    if (!key.empty()) std::memcpy(slot.bytes, key.data(), key.size());
  } else {
    const char* text = key.data();
    std::memcpy(slot.bytes, &text, sizeof text);
  }
  ++set.count;
}

bool Contains(KeySet& set, std::string_view key, std::uint16_t kinds) { return Contains(set, key, Hash(key), kinds); }

bool Contains(KeySet& set, std::string_view key, std::uint64_t hash, std::uint16_t kinds) {
  if (set.count == 0) return false;
  const KeySet::Slot& slot = set.slots[Probe(set, key, hash)];
  return slot.tag != 0 && (slot.kinds & kinds) != 0;
}

std::uint64_t HashOf(std::string_view key) { return Hash(key); }

void Release(KeySet& set) { set = KeySet{}; }

void KeySet::FreeSlots::operator()(Slot* slots) const { std::free(slots); }
