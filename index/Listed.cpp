// Update's rule for which names an index lists: the keys of each line, and the lookup of a name.
#include "index/Listed.h"

#include <algorithm>
#include <cstring>

#include "index/Characters.h"
#include "index/EntryName.h"
#include "index/TextLines.h"
#include "runtime/Machine.h"

namespace {

constexpr std::uint16_t ShortName = 1;
constexpr std::uint16_t LongName = 2;

// The key that a lookup of name asks for, and its kind.
std::string_view KeyFor(Listed& listed, std::string_view name, std::uint16_t& kind) {
  if (CharacterCount(name) >= NameFieldWidth) {
    kind = LongName;
    return name;
  }
  kind = ShortName;
  MakeEntryName(listed.entryName, name);
  return listed.entryName;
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
  for (std::size_t i = start; i < stop;) {
    const std::size_t blank = i + FindAnyOf3Wide(line.data() + i, stop - i, ' ', '\t', '\t');
    if (blank == stop) break;
    lengths.push_back(blank);
    i = blank + 1;
  }
  if (stop == line.size() || line[stop] == ' ' || line[stop] == '\t') lengths.push_back(stop);
}

void ListLine(Listed& listed, std::string_view line) {
  const std::string_view key = ShortNameKey(line);
  LongNameLengths(line, listed.lengths);
  // A padded name field that the line's end or a blank follows is a key of both kinds: one insertion.
  const bool shared = !key.empty() && !listed.lengths.empty() && listed.lengths.front() == key.size();
  if (!key.empty()) Insert(listed.keys, key, shared ? ShortName | LongName : ShortName);
  for (const std::size_t length : listed.lengths) {
    if (!shared || length != key.size()) Insert(listed.keys, line.substr(0, length), LongName);
  }
}

void ListText(Listed& listed, const TextBuffer& text) {
  // Room for a key a line and some more before the first, so that the table need not grow on the way: counting
  // the lines costs far less than growing would.
  std::size_t lines = 0;
  ForEachLine(text, 0, text.size, [&](std::size_t, std::size_t, std::size_t) { ++lines; });
  Reserve(listed.keys, lines + lines / 4);
  ForEachLine(text, 0, text.size, [&](std::size_t start, std::size_t length, std::size_t) {
    ListLine(listed, {text.data + start, length});
  });
}

bool Lists(Listed& listed, std::string_view name) {
  // The lookup prepared for this very name, if one was: those before it were for names not asked for.
  while (listed.count > 0) {
    const Listed::Prepared& prepared = listed.prepared[listed.first];
    listed.first = (listed.first + 1) % Listed::Ring;
    --listed.count;
    if (prepared.name != name.data()) continue;
    const std::string_view key = prepared.kind == LongName ? name : std::string_view(prepared.key, prepared.length);
    return Contains(listed.keys, key, prepared.hash, prepared.kind);
  }
  std::uint16_t kind;
  const std::string_view key = KeyFor(listed, name, kind);
  return Contains(listed.keys, key, kind);
}

void PrefetchLookup(Listed& listed, std::string_view name) {
  std::uint16_t kind;
  const std::string_view key = KeyFor(listed, name, kind);
  if (kind == ShortName && key.size() > sizeof Listed::Prepared::key) return;
  if (listed.count == Listed::Ring) return;
  Listed::Prepared& prepared = listed.prepared[(listed.first + listed.count++) % Listed::Ring];
  prepared.name = name.data();
  prepared.kind = kind;
  prepared.hash = HashOf(key);
  if (kind == ShortName) {
    prepared.length = std::uint16_t(key.size());
    std::memcpy(prepared.key, key.data(), key.size());
  }
  PrefetchHash(listed.keys, prepared.hash);
}

void Release(Listed& listed) {
  Release(listed.keys);
  listed = Listed{};
}
