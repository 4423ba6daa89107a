// Update's rule for which names an index lists: the keys of each line, and the lookup of a name.
#include "index/Listed.h"

#include <algorithm>
#include <cstring>

#include "index/Characters.h"
#include "index/EntryName.h"

namespace {

constexpr std::size_t SmallestBlock = 64 * 1024;
constexpr std::size_t LargestBlock = 16 * 1024 * 1024;

// Keeps text in large blocks that never move, as the long keys' set needs.
std::string_view Store(Listed& listed, std::string_view text) {
  if (listed.blocks.empty() || listed.blockUsed + text.size() > listed.blockSize) {
    const std::size_t grown = listed.blockSize == 0 ? SmallestBlock : listed.blockSize * 2;
    listed.blockSize = std::max(text.size(), std::min(grown, LargestBlock));
    listed.blocks.push_back(std::make_unique_for_overwrite<char[]>(listed.blockSize));
    listed.blockUsed = 0;
  }
  char* stored = listed.blocks.back().get() + listed.blockUsed;
  if (!text.empty()) std::memcpy(stored, text.data(), text.size());
  listed.blockUsed += text.size();
  return {stored, text.size()};
}

}  // namespace

std::string_view ShortNameKey(std::string_view line) {
  const std::string_view field = FirstCharacters(line, NameFieldWidth);
  if (field.empty() || field.back() != ' ' || CharacterCount(field) < NameFieldWidth) return {};
  return field;
}

void LongNameLengths(std::string_view line, std::vector<std::size_t>& lengths) {
  lengths.clear();
  const std::size_t start = FirstCharacters(line, NameFieldWidth).size();
  if (CharacterCount(line.substr(0, start)) < NameFieldWidth) return;
  const std::size_t stop = std::min(line.size(), LongestName);
  for (std::size_t i = start; i <= stop; ++i) {
    if (i == line.size() || line[i] == ' ' || line[i] == '\t') lengths.push_back(i);
  }
}

void ListLine(Listed& listed, std::string_view line) {
  const std::string_view key = ShortNameKey(line);
  if (!key.empty()) Insert(listed.shortNames, key);
  LongNameLengths(line, listed.lengths);
  if (listed.lengths.empty()) return;
  // Keys up to 16 bytes live in the set's slots; the longer ones share one stored copy of the line's beginning.
  const std::size_t longest = listed.lengths.back();
  const std::string_view text = longest > NameTree::InlineKey ? Store(listed, line.substr(0, longest)) : line;
  for (const std::size_t length : listed.lengths) Insert(listed.longNames, text.substr(0, length));
}

bool Lists(Listed& listed, std::string_view name) {
  if (CharacterCount(name) >= NameFieldWidth) return Contains(listed.longNames, name);
  MakeEntryName(listed.entryName, name);
  return Contains(listed.shortNames, listed.entryName);
}

void Release(Listed& listed) {
  Release(listed.shortNames);
  Release(listed.longNames);
  listed = Listed{};
}
