// ListedNames: which names an index lists, by update's rule, over one set of keys of two kinds.
//
// A name shorter than 12 characters is listed when some line's first 12 characters are its EntryName, in the same
// case. A name of 12 characters or more is listed when some line begins with the whole name and ends there or goes
// on with a space or a tab. The two kinds of key are kept apart, so that a key of one kind never answers for the
// other; a line's beginning that is a key of both kinds takes one slot.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/NameTree.h"
#include "system/TextBuffer.h"

// The intake of a text's keys on worker threads (ListTextMeanwhile), awaited by the first lookup.
struct ListedIntake;
struct AwaitListedIntake {
  void operator()(ListedIntake* intake) const;
};

struct ListedNames {
  NameTree keys;
  std::unique_ptr<ListedIntake, AwaitListedIntake> intake;
  // The intake's parts not yet taken in, for threads that look names up without waiting for it (null: none).
  std::unique_ptr<std::atomic<std::uint32_t>> partsLeft;
  // The text of keys taken in one by one (ListKey), whose source does not stay.
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t blockUsed = 0;
  std::size_t blockSize = 0;
  std::vector<std::size_t> lengths;  // a line's long keys, while it is listed
  std::string entryName;             // a short name's EntryName, while it is looked up
  // Lookups prepared by PrefetchLookup, in the order the names will be asked for: the key, its kind and hash.
  struct Prepared {
    const char* name = nullptr;  // where the name asked for lies (in the scan's buffer)
    std::uint64_t hash = 0;
    std::uint16_t kind = 0;
    std::uint16_t length = 0;
    char key[64];  // a short name's EntryName; a long name is its own key
  };
  static constexpr unsigned Ring = 32;
  Prepared prepared[Ring];
  unsigned first = 0, count = 0;
};

// Takes in the names that one line of the index lists. The line's text must stay where it is while listed holds
// it: longer keys point into it.
void ListLine(ListedNames& listed, std::string_view line);
// Takes in the names that every line of a text read whole lists, with room made for its keys keys first; the text
// must stay while listed holds it.
void ListText(ListedNames& listed, const TextBuffer& text, std::size_t keys);
// The memory that ListText takes for keys keys, all of it: the keys point into the text.
std::uint64_t ListedTextBytes(std::uint64_t keys);
// The same on worker threads, returning at once: the keys are taken in while the caller goes on (with the scan),
// and the first lookup (Lists, PrefetchLookup) or Release waits for the last of them.
void ListTextMeanwhile(ListedNames& listed, const TextBuffer& text, std::size_t keys);
// Its two halves, for a caller that starts other threads between them: the set made and its listing incomplete
// (ListingComplete says no from here on), then the threads that take the keys in.
void PrepareIntake(ListedNames& listed, const TextBuffer& text, std::size_t keys);
void StartIntake(ListedNames& listed);
// Whether every key is in, so that ListsShared may be asked: the intake has ended, or there was none.
bool ListingComplete(const ListedNames& listed);
// Lists, from any thread, once the listing is complete; false also when it cannot tell without the caller's
// own Lists (a short name whose padded field is too long for the room here), which then decides.
bool ListsShared(const ListedNames& listed, std::string_view name);
// Fetches into the caches what ListsShared(name) will look at.
void PrefetchShared(const ListedNames& listed, std::string_view name);
// How many keys a line gives (what ListLine inserts of it, a key of both kinds once).
std::size_t KeysOf(std::string_view line, std::vector<std::size_t>& lengths);
// How many keys the lines of a text read whole give, every line counted (on several threads for a large text): a
// reckoning from some lines could take a set larger than the memory budget for one that fits.
std::uint64_t KeysIn(const TextBuffer& text);

// What a set of keys costs, a key, at the most: its slot, in a table between three eighths and three quarters full.
inline constexpr std::size_t ListedBytesAKey = 64;
// Whether a line taken in lists the entry name, as the directory gives it.
bool Lists(ListedNames& listed, std::string_view name);
// Forgets the lookups prepared and never asked for: they point into a buffer of names that is gone, whose place the
// next names may take, and a prepared lookup is known by where its name lies.
void ForgetPreparedLookups(ListedNames& listed);
// Prepares the lookup of a name that Lists will be asked for a little later, with the same view of it (the scan's
// buffer, unchanged meanwhile): fetches what the lookup looks at into the caches. Names prepared and never asked for
// are passed over.
void PrefetchLookup(ListedNames& listed, std::string_view name);
// The kinds of key: a shorter name's padded field, a longer name.
inline constexpr std::uint16_t ShortNameKind = 1;
inline constexpr std::uint16_t LongNameKind = 2;

// The keys of one line with their kinds, each passed to each(key, kinds): what ListLine inserts. A padded name
// field that the line's end or a blank follows is a key of both kinds: one key.
template <class Each>
void ForEachKey(std::string_view line, std::vector<std::size_t>& lengths, Each each);
// Inserts one key of those kinds, copied: for keys whose text does not stay.
void ListKey(ListedNames& listed, std::string_view key, std::uint16_t kinds);
// The key and kind that a lookup of name asks for (valid until the next call with listed).
std::string_view LookupKey(ListedNames& listed, std::string_view name, std::uint16_t& kind);
// Whether key was taken in as one of kinds.
bool ListsKey(ListedNames& listed, std::string_view key, std::uint16_t kind);
void Release(ListedNames& listed);

// A name on Linux has at most this many bytes.
inline constexpr std::size_t LongestName = 255;

// A line's first 12 characters, and whether it has that many: what both kinds of key start from, found once.
struct LeadingField {
  std::string_view text;
  bool whole = false;
};
LeadingField LeadingFieldOf(std::string_view line);

// The key under which a line lists a name shorter than 12 characters: its first 12 characters, when they can be
// such a name's EntryName (they end with a space); otherwise empty.
std::string_view ShortNameKey(std::string_view line);
std::string_view ShortNameKey(const LeadingField& field);

// The lengths of the beginnings of line that list a name of 12 characters or more: a beginning of at least 12
// characters, and at most LongestName bytes, that the line's end, a space or a tab follows.
void LongNameLengths(std::string_view line, std::vector<std::size_t>& lengths);
void LongNameLengths(std::string_view line, const LeadingField& field, std::vector<std::size_t>& lengths);

template <class Each>
void ForEachKey(std::string_view line, std::vector<std::size_t>& lengths, Each each) {
  const LeadingField field = LeadingFieldOf(line);
  const std::string_view key = ShortNameKey(field);
  LongNameLengths(line, field, lengths);
  const bool shared = !key.empty() && !lengths.empty() && lengths.front() == key.size();
  if (!key.empty()) each(key, shared ? ShortNameKind | LongNameKind : ShortNameKind);
  for (const std::size_t length : lengths) {
    if (!shared || length != key.size()) each(line.substr(0, length), LongNameKind);
  }
}
