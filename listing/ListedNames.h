// ListedNames: which names an index lists, by update's rule, over one set of keys of two kinds.
//
// A name shorter than 12 characters is listed when some line's first 12 characters are its EntryName, in the same
// case; a line shorter than 12 characters is read as if spaces padded it to 12, as an editor that trims the blanks
// at a line's end leaves a name without its padding. A name of 12 characters or more is listed when some line begins
// with the whole name and ends there or goes on with a space or a tab. The two kinds of key are kept apart, so that a
// key of one kind never answers for the other; a line's beginning that is a key of both kinds takes one slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/EntryName.h"
#include "listing/KeySet.h"
#include "system/Paths.h"
#include "system/TextBuffer.h"

struct ListedNames {
  KeySet keys;
  // The text of keys taken in one by one (ListKey), whose source does not stay.
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t blockUsed = 0;
  std::size_t blockSize = 0;
  std::vector<std::size_t> lengths;  // a line's long keys, while it is listed
  std::string entryName;             // a short name's EntryName, while it is looked up
};

// Takes in the names that one line of the index lists. The line's text must stay where it is while listed holds
// it: longer keys point into it.
void ListLine(ListedNames& listed, std::string_view line);
// Takes in the names that every line of a text read whole lists, with room made for its keys keys first; the text
// must stay while listed holds it.
void ListText(ListedNames& listed, const TextBuffer& text, std::size_t keys);
// The memory that ListText takes for keys keys, all of it: the keys point into the text.
std::uint64_t ListedTextBytes(std::uint64_t keys);
// How many keys a line gives (what ListLine inserts of it, a key of both kinds once).
std::size_t KeysOf(std::string_view line, std::vector<std::size_t>& lengths);
// How many keys the lines of a text read whole give, every line counted (on several threads for a large text): a
// reckoning from some lines could take a set larger than the memory budget for one that fits.
std::uint64_t KeysIn(const TextBuffer& text);

// What a set of keys costs, a key, at the most: its slot, in a table between three eighths and three quarters full.
inline constexpr std::size_t ListedBytesAKey = 64;
// Whether a line taken in lists the entry name, as the directory gives it.
bool Lists(ListedNames& listed, std::string_view name);
// The kinds of key: a shorter name's padded field, a longer name.
inline constexpr std::uint16_t ShortNameKind = 1;
inline constexpr std::uint16_t LongNameKind = 2;

// Inserts one key of kinds, copied: for keys whose text does not stay.
void ListKey(ListedNames& listed, std::string_view key, std::uint16_t kinds);
// The key and kind that a lookup of name asks for (valid until the next call with listed).
std::string_view LookupKey(ListedNames& listed, std::string_view name, std::uint16_t& kind);
// Whether key was taken in as one of kinds.
bool ListsKey(ListedNames& listed, std::string_view key, std::uint16_t kind);
void Release(ListedNames& listed);

// A line's first 12 characters, what both kinds of key start from, found once; and the line as its keys are read:
// the line itself, or a copy padded with spaces to 12 characters (only spaces: a tab or any other byte in a short
// line stays a part of the name it lists).
struct LeadingField {
  std::string_view text;
  std::string_view line;
};
// Room for a line shorter than 12 characters with its padding: 11 characters of 4 bytes, and a space.
struct PaddedLine {
  char bytes[4 * (NameFieldWidth - 1) + 1];
};
LeadingField LeadingFieldOf(std::string_view line, PaddedLine& room);

// The key under which a line lists a name shorter than 12 characters: its first 12 characters, when they can be
// such a name's EntryName (they end with a space); otherwise empty.
std::string_view ShortNameKey(const LeadingField& field);

// The lengths of the beginnings of a line that list a name of 12 characters or more: a beginning of at least 12
// characters, and at most LongestName bytes, that the line's end, a space or a tab follows. line is field's line,
// or a beginning of it.
void LongNameLengths(std::string_view line, const LeadingField& field, std::vector<std::size_t>& lengths);

// The keys of one line with their kinds, each passed to each(key, kinds): what ListLine inserts. A padded name
// field that the line's end or a blank follows is a key of both kinds: one key. The keys of a short line are
// longer than the line: they lie in a copy that is gone once each returns.
template <class Each>
void ForEachKey(std::string_view line, std::vector<std::size_t>& lengths, Each each) {
  PaddedLine room;
  const LeadingField field = LeadingFieldOf(line, room);
  const std::string_view key = ShortNameKey(field);
  LongNameLengths(field.line, field, lengths);
  const bool shared = !key.empty() && !lengths.empty() && lengths.front() == key.size();
  if (!key.empty()) each(key, shared ? ShortNameKind | LongNameKind : ShortNameKind);
  for (const std::size_t length : lengths) {
    if (!shared || length != key.size()) each(field.line.substr(0, length), LongNameKind);
  }
}
