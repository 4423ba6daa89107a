// Update's rule for which names an index lists: the keys of each line, and the lookup of a name.
#include "listing/ListedNames.h"

#include <algorithm>
#include <cstring>

#include "index/Characters.h"
#include "index/EntryName.h"
#include "planner/ThreadPlan.h"
#include "system/Machine.h"
#include "system/Threads.h"
#include "textfile/LineEnds.h"

namespace {

// Room for more keys than there are, so that the table is two thirds full at the most and a probe soon ends.
std::size_t RoomFor(std::size_t keys) { return keys + keys / 8; }

// Keeps text in large blocks that never move, as the set's longer keys need.
std::string_view Store(ListedNames& listed, std::string_view text) {
  constexpr std::size_t SmallestBlock = 64 * 1024, LargestBlock = 16 * 1024 * 1024;
  if (listed.blocks.empty() || listed.blockUsed + text.size() > listed.blockSize) {
    const std::size_t grown = listed.blockSize == 0 ? SmallestBlock : listed.blockSize * 2;
    listed.blockSize = std::max(text.size(), std::min(grown, LargestBlock));
    listed.blocks.push_back(std::make_unique_for_overwrite<char[]>(listed.blockSize));
    listed.blockUsed = 0;
  }
  char* stored = listed.blocks.back().get() + listed.blockUsed;
  std::memcpy(stored, text.data(), text.size());
  listed.blockUsed += text.size();
  return {stored, text.size()};
}

}  // namespace

LeadingField LeadingFieldOf(std::string_view line, PaddedLine& room) {
  const std::string_view field = FirstCharacters(line, NameFieldWidth);
  // A field that stops before the line's end has all its characters.
  const std::size_t characters = field.size() < line.size() ? NameFieldWidth : CharacterCount(field);
  if (characters == NameFieldWidth) return {field, line};
  const std::string_view padded(room.bytes, PadToField(room.bytes, line, characters));
  return {padded, padded};
}

std::string_view ShortNameKey(const LeadingField& field) {
  return field.text.back() == ' ' ? field.text : std::string_view();
}

void LongNameLengths(std::string_view line, const LeadingField& field, std::vector<std::size_t>& lengths) {
  lengths.clear();
  const std::size_t start = field.text.size();
  const std::size_t stop = std::min(line.size(), LongestName);
  for (std::size_t i = start; i < stop;) {
    const std::size_t blank = i + FindAnyOf3Wide(line.data() + i, stop - i, ' ', '\t', '\t');
    if (blank == stop) break;
    lengths.push_back(blank);
    i = blank + 1;
  }
  if (stop == line.size() || line[stop] == ' ' || line[stop] == '\t') lengths.push_back(stop);
}

void ListLine(ListedNames& listed, std::string_view line) {
  ForEachKey(line, listed.lengths, [&](std::string_view key, std::uint16_t kinds) {
    // Only a short line's padded copy is longer than the line; its text does not stay.
    if (key.size() > line.size()) return ListKey(listed, key, kinds);
    Insert(listed.keys, key, kinds);
  });
}

void ListKey(ListedNames& listed, std::string_view key, std::uint16_t kinds) {
  if (key.size() <= KeySet::InlineKey) return Insert(listed.keys, key, kinds);
  // A longer key's text is kept once for each kind, however many lines give it.
  const std::uint64_t hash = HashOf(key);
  const bool hasShort = (kinds & ShortNameKind) == 0 || Contains(listed.keys, key, hash, ShortNameKind);
  const bool hasLong = (kinds & LongNameKind) == 0 || Contains(listed.keys, key, hash, LongNameKind);
  if (hasShort && hasLong) return;
  Insert(listed.keys, Store(listed, key), hash, kinds);
}

std::string_view LookupKey(ListedNames& listed, std::string_view name, std::uint16_t& kind) {
  if (CharacterCount(name) >= NameFieldWidth) {
    kind = LongNameKind;
    return name;
  }
  kind = ShortNameKind;
  MakeEntryName(listed.entryName, name);
  return listed.entryName;
}

bool ListsKey(ListedNames& listed, std::string_view key, std::uint16_t kind) {
  return Contains(listed.keys, key, kind);
}

void ListText(ListedNames& listed, const TextBuffer& text, std::size_t keys) {
  // Room before the first key, so that the table need not grow on the way.
  Reserve(listed.keys, RoomFor(keys));
  ForEachLine(text, 0, text.size, [&](std::size_t start, std::size_t length, std::size_t) {
    ListLine(listed, {text.data + start, length});
  });
}

std::uint64_t ListedTextBytes(std::uint64_t keys) { return TableBytes(RoomFor(std::size_t(keys))); }

std::size_t KeysOf(std::string_view line, std::vector<std::size_t>& lengths) {
  std::size_t keys = 0;
  ForEachKey(line, lengths, [&](std::string_view, std::uint16_t) { ++keys; });
  return keys;
}

std::uint64_t KeysIn(const TextBuffer& text) {
  // A line belongs to the part in which it begins.
  const unsigned parts = ThreadsFor(text.size, KeyCountBytes);
  // Each thread's own, apart from the others': a line's long keys are written once a line.
  struct alignas(ApartBytes) Part {
    std::vector<std::size_t> lengths;
    std::uint64_t keys = 0;
  };
  Part counts[MostThreads];
  // Made before the threads start, which never allocate: a line has fewer long keys than LongestName.
  for (unsigned i = 0; i < parts; ++i) counts[i].lengths.reserve(LongestName + 1);
  auto count = [&](unsigned i) {
    const std::size_t from = text.size / parts * i, to = i + 1 == parts ? text.size : text.size / parts * (i + 1);
    std::uint64_t counted = 0;
    ForEachLine(text, from, to, [&](std::size_t start, std::size_t length, std::size_t) {
      counted += KeysOf({text.data + start, length}, counts[i].lengths);
    });
    counts[i].keys = counted;
  };
  RunOnWorkers(parts, count);
  std::uint64_t total = 0;
  for (unsigned i = 0; i < parts; ++i) total += counts[i].keys;
  return total;
}

bool Lists(ListedNames& listed, std::string_view name) {
  std::uint16_t kind;
  const std::string_view key = LookupKey(listed, name, kind);
  return Contains(listed.keys, key, kind);
}

void Release(ListedNames& listed) {
  Release(listed.keys);
  listed = ListedNames{};
}
