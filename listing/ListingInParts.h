// The listing of an index too large for its set of names to fit the memory budget: its text is kept in a work file,
// its keys are dealt by their hash into parts (work files too), each small enough for the budget, and so are the
// lookups of the scan's entries, in the order the one scan delivers them. Each part's keys are then taken into a
// set of their own and its lookups answered. The same keys and the same comparisons as a listing in memory: the
// same names are listed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "errors/PendingError.h"
#include "listing/ListedNames.h"
#include "spill/SpillFile.h"
#include "textfile/TextFile.h"

// One line of a part: a key of the index's, with the kinds it lists, or the lookup of the scan's entry number
// entry, of that kind.
struct PartRecord {
  enum class Type : char { Key = 'K', Lookup = 'L' };
  Type type = Type::Key;
  std::uint16_t kinds = 0;
  std::uint64_t entry = 0;  // lookups only
  std::string_view key;
};

// How a record stands on its line, and how it is read back: a line that is no record gives false.
void WriteRecord(SpillFile& part, const PartRecord& record);
bool ReadRecord(std::string_view line, PartRecord& record);

struct ListingInParts {
  std::uint64_t budget = 0;
  WorkPlace place;                   // where its work files go
  std::string_view name;             // the index's, for messages
  std::uint64_t keys = 0;            // the keys the index gives, all counted
  std::uint64_t keyBytes = 0;        // their text
  std::uint64_t textBytes = 0;       // the index's text, copied
  std::vector<SpillFile> parts;      // the keys, then the lookups, of each part
  std::vector<std::uint64_t> dealt;  // the keys dealt to each part
  SpillFile entries;                 // the scan's entries that count, in its order, one a line
  std::uint64_t entryCount = 0;
  std::vector<bool> found;  // for each entry: a part's keys list it
  ListedNames lookups;      // only for the key a lookup asks for
};

// Takes in the index, whose text so far is text (all of it when ended), reading the rest through the same buffer:
// its copy goes to a work file, its keys are counted, dealt into as many parts as the budget needs, and the text's
// memory is given back. A line longer than the budget holds is the out-of-memory stop (203) before an endless one
// fills the disk. A failure is recorded; the caller's check acts on it.
void ListInParts(ListingInParts& listing, TextFile& index, TextBuffer& text, bool ended, std::uint64_t budget);
// Deals the lookup of the scan's next entry that counts; a failure is recorded.
void AddLookup(ListingInParts& listing, std::string_view name);
// Answers every lookup, part by part; a failure is recorded.
void AnswerLookups(ListingInParts& listing, TextBuffer& text);
// Calls each(name) with every entry that no line of the index lists, in the scan's order; a failure is recorded.
template <class Each>
void ForEachUnlisted(ListingInParts& listing, TextBuffer& text, Each each) {
  std::uint64_t at = 0;
  const Failure failure = ForEachSpilledLine(listing.entries, text, [&](std::string_view name) {
    if (!listing.found[at++]) each(name);
  });
  SettleOn(listing.name, failure);
}
void ReleaseListing(ListingInParts& listing);
