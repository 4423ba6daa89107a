// ScannedNames: the names a directory scan delivered, as update's set: each line of the index marks those it lists.
//
// The design's KeySet holds the index's keys and asks it for each scanned name; this set is the same question
// turned round. Its size follows the directory's names, not the words of the index's descriptions, which a set of
// the index's keys takes in (a line with a description of eight words gives about ten keys); the index is then
// streamed, and what a line lists is the rule of ListedNames.h, unchanged. Each name is kept under its key, the
// EntryName of a name shorter than 12 characters and the name itself from 12 on, with its kind, in the scan's
// order, so that the names no line lists are written in that order and as the lines they become.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "listing/ListedNames.h"
#include "system/TextBuffer.h"

struct ScannedNames {
  // What the records may grow to, at most, with the table they will need: the caller's share of the budget. Within
  // an address-space limit a doubling past it could fail where the names still fit.
  std::uint64_t room = ~std::uint64_t(0);
  // The names in the scan's order, a record each: the key's length (2 bytes), its kind, whether a line lists it
  // (written by the marking threads, read once they are done), and the key.
  TextBuffer records;
  std::uint64_t count = 0;
  // Where every RecordsAPart-th record begins, for the threads that take them into the table.
  std::vector<std::uint64_t> parts;
  // Open addressing, a 64-bit word a slot: the record's offset in the low 40 bits, the high 24 bits of the key's
  // hash above it, so that a probe rarely looks at a record that is not the one asked for. 0 is an empty slot
  // (no record begins at offset 0). Names with one key (a name and the same name with spaces after it, below 12
  // characters) each have their slot: a line marks all of them.
  TextBuffer table;
  std::uint64_t mask = 0;
  // A filter of the keys' hashes, two bits a key in one word, small enough to stay in a processor's cache: most of
  // a described index's keys are no name at all, and the filter turns nearly all of them away without a probe.
  std::vector<std::uint64_t> filter;
  std::uint64_t filterMask = 0;
  // The long names' lengths in bytes, and the longest: a line's beginning of any other length lists no name.
  std::bitset<LongestName + 1> longLengths;
  std::size_t longest = 0;
  bool anyShort = false;  // a name shorter than 12 characters, which a line's padded field may list
};

inline constexpr std::uint64_t RecordsAPart = 4096;

// Keeps a scanned name, of so many characters (as the name field counts them), that counts as an entry.
void AddName(ScannedNames& names, std::string_view name, std::size_t characters);
// What the names kept so far cost with their table, all of it.
std::uint64_t NamesBytes(const ScannedNames& names);
// Makes the table, once every name is kept (on several threads for many names).
void SealNames(ScannedNames& names);
// Marks the names that one line of the index lists; from any thread, once the names are sealed. lengths is the
// caller's room for the line's long keys.
void MarkLine(ScannedNames& names, std::string_view line, std::vector<std::size_t>& lengths);
// Takes every mark back, for lines that turned out to stand for nothing.
void ClearMarks(ScannedNames& names);
void ReleaseNames(ScannedNames& names);

// A record's head, before its key; the records begin after as many bytes that are none, so that no offset is 0.
inline constexpr std::size_t RecordHead = 4;
inline constexpr std::size_t FirstRecord = 8;
inline std::size_t RecordKeyLength(const char* record) {
  return std::size_t(static_cast<unsigned char>(record[0])) | std::size_t(static_cast<unsigned char>(record[1])) << 8;
}

// Calls each(line, listed) for every name, in the scan's order, with the line it becomes (its EntryName) and
// whether a line of the index marked it.
template <class Each>
void ForEachName(const ScannedNames& names, Each each) {
  if (names.count == 0) return;
  const char* const end = names.records.data + names.records.size;
  for (const char* record = names.records.data + FirstRecord; record < end;) {
    const std::size_t length = RecordKeyLength(record);
    each(std::string_view(record + RecordHead, length), record[3] != 0);
    record += RecordHead + length;
  }
}
