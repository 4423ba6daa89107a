// The listing in parts: the index's copy and its keys dealt into work files, the lookups beside them, each part's
// set taken in and asked in turn.
#include "listing/ListingInParts.h"

#include <algorithm>
#include <charconv>

#include "console/Progress.h"
#include "listing/KeySet.h"
#include "planner/MemoryShares.h"
#include "run/RunError.h"
#include "textfile/LineEnds.h"

namespace {

// A part's buffer: small parts still write whole blocks; many parts share the buffers' share of the budget.
constexpr std::size_t LeastPartBuffer = 4096;
constexpr std::size_t LargestPartBuffer = std::size_t(1) << 20;

// A part by the hash's high half: the sets place keys by its low bits, which a part's keys must not share.
std::size_t PartOf(const ListingInParts& listing, std::string_view key) {
  return std::size_t(((HashOf(key) >> 32) * listing.parts.size()) >> 32);
}

void DealKey(ListingInParts& listing, std::string_view key, std::uint16_t kinds) {
  const std::size_t part = PartOf(listing, key);
  ++listing.dealt[part];
  WriteRecord(listing.parts[part], PartRecord{PartRecord::Type::Key, kinds, 0, key});
}

// The index's text to a work file, with its keys counted; the rest of the index read through text.
void SpillIndex(ListingInParts& listing, SpillFile& copy, TextFile& index, TextBuffer& text, bool ended) {
  std::vector<std::size_t> lengths;
  std::uint64_t openLine = 0;
  for (;;) {
    // Each line is read back whole: one longer than the budget holds is error 203 here, as in a sort, before an
    // endless one (/dev/zero) fills the disk.
    const std::size_t whole = WholeLinesEnd(text);
    openLine = whole > 0 ? text.size - whole : openLine + text.size;
    if (openLine > LongestLine(listing.budget)) OutOfMemory();
    ForEachLine(text, 0, text.size, [&](std::size_t start, std::size_t length, std::size_t) {
      ForEachKey({text.data + start, length}, lengths, [&](std::string_view key, std::uint16_t) {
        ++listing.keys;
        listing.keyBytes += key.size();
      });
    });
    SpillBytes(copy, {text.data, text.size});
    listing.textBytes += text.size;
    text.size = 0;
    if (ended || copy.failure) return;
    ended = ReadText(index, text, text.capacity);
    if (PendingError != 0) return;
  }
}

// As many parts as the keys' sets need, each within its share of the budget, and their buffers within theirs.
Failure MakeParts(ListingInParts& listing) {
  const std::uint64_t setShare = std::max<std::uint64_t>(ShareOf(listing.budget, PartSetShare), 1);
  const std::uint64_t buffers = ShareOf(listing.budget, PartBuffersShare);
  const std::uint64_t mostParts = std::max<std::uint64_t>(buffers / LeastPartBuffer, 1);
  const std::uint64_t needed = 1 + (listing.keys * ListedBytesAKey + listing.keyBytes) / setShare;
  const std::size_t count = std::size_t(std::min(needed, mostParts));
  const std::size_t buffer = std::clamp<std::size_t>(std::size_t(buffers / count), LeastPartBuffer, LargestPartBuffer);
  listing.parts.resize(count);
  listing.dealt.assign(count, 0);
  for (SpillFile& part : listing.parts) {
    if (const Failure failure = OpenSpill(part, listing.place, buffer)) return failure;
  }
  return {};
}

}  // namespace

void WriteRecord(SpillFile& part, const PartRecord& record) {
  char head[32];
  std::size_t used = 0;
  head[used++] = char(record.type);
  head[used++] = char('0' + record.kinds);
  if (record.type == PartRecord::Type::Lookup) {
    used = std::size_t(std::to_chars(head + used, head + sizeof head, record.entry).ptr - head);
    head[used++] = ' ';
  }
  SpillBytes(part, {head, used});
  SpillBytes(part, record.key);
  SpillBytes(part, WorkLineEnd);
}

bool ReadRecord(std::string_view line, PartRecord& record) {
  if (line.size() < 2) return false;
  record.type = PartRecord::Type(line[0]);
  record.kinds = std::uint16_t(line[1] - '0');
  if (record.type == PartRecord::Type::Key) {
    record.key = line.substr(2);
    return true;
  }
  if (record.type != PartRecord::Type::Lookup) return false;
  const char* end = line.data() + line.size();
  const auto [after, error] = std::from_chars(line.data() + 2, end, record.entry);
  if (error != std::errc() || after == end || *after != ' ') return false;
  record.key = std::string_view(after + 1, std::size_t(end - after - 1));
  return true;
}

void ListInParts(ListingInParts& listing, TextFile& index, TextBuffer& text, bool ended, std::uint64_t budget) {
  listing.budget = budget;
  listing.place = WorkPlaceFor(index);
  listing.name = index.name;
  SpillFile copy;
  if (const Failure failure = OpenSpill(copy, listing.place)) return SettleOn(listing.name, failure);
  copy.most = LongestLine(budget) + LineEnd.size();
  SpillIndex(listing, copy, index, text, ended);
  // A failure to read the index is recorded where it is met, and ends the listing there too.
  Failure failure = FlushSpill(copy);
  if (!failure && PendingError == 0) {
    // From here on the text is only a window on the work files: its memory goes to the parts' sets.
    ReleaseText(text);
    failure = MakeParts(listing);
  }
  if (failure || PendingError != 0) {
    CloseSpill(copy);
    return SettleOn(listing.name, failure);
  }
  std::vector<std::size_t> lengths;
  ProgressStep(Step::Dealing, listing.name, listing.textBytes);
  failure = ForEachSpilledLine(copy, text, [&](std::string_view line) {
    ForEachKey(line, lengths, [&](std::string_view key, std::uint16_t kinds) { DealKey(listing, key, kinds); });
    Counted.dealt.fetch_add(line.size() + 1, std::memory_order_relaxed);
  });
  CloseSpill(copy);
  for (const SpillFile& part : listing.parts) failure = failure ? failure : part.failure;
  if (failure) return SettleOn(listing.name, failure);
  // A long line's room goes back before the parts' sets take their share.
  ReleaseText(text);
  SettleOn(listing.name, OpenSpill(listing.entries, listing.place));
}

void AddLookup(ListingInParts& listing, std::string_view name) {
  SpillBytes(listing.entries, name);
  SpillBytes(listing.entries, WorkLineEnd);
  std::uint16_t kind;
  const std::string_view key = LookupKey(listing.lookups, name, kind);
  SpillFile& part = listing.parts[PartOf(listing, key)];
  WriteRecord(part, PartRecord{PartRecord::Type::Lookup, kind, listing.entryCount++, key});
  SettleOn(listing.name, listing.entries.failure ? listing.entries.failure : part.failure);
}

void AnswerLookups(ListingInParts& listing, TextBuffer& text) {
  if (const Failure failure = FlushSpill(listing.entries)) return SettleOn(listing.name, failure);
  for (SpillFile& part : listing.parts) {
    if (const Failure failure = FlushSpill(part)) return SettleOn(listing.name, failure);
  }
  listing.found.assign(listing.entryCount, false);
  const std::uint64_t setShare = ShareOf(listing.budget, PartSetShare);
  ProgressStep(Step::Parts, listing.name, listing.parts.size());
  for (std::size_t p = 0; p < listing.parts.size(); ++p) {
    ListedNames set;
    // The keys dealt, not all different: one key given by many lines comes to one part, and takes one slot.
    Reserve(set.keys, std::size_t(std::min<std::uint64_t>(listing.dealt[p], setShare / ListedBytesAKey)));
    // The keys come first in each part: every lookup was dealt after them.
    const Failure failure = ForEachSpilledLine(listing.parts[p], text, [&](std::string_view line) {
      PartRecord record;
      if (!ReadRecord(line, record)) return;
      if (record.type == PartRecord::Type::Key) {
        ListKey(set, record.key, record.kinds);
      } else if (ListsKey(set, record.key, record.kinds)) {
        listing.found[record.entry] = true;
      }
    });
    CloseSpill(listing.parts[p]);
    Counted.parts.fetch_add(1, std::memory_order_relaxed);
    if (failure) return SettleOn(listing.name, failure);
  }
}

void ReleaseListing(ListingInParts& listing) {
  for (SpillFile& part : listing.parts) CloseSpill(part);
  CloseSpill(listing.entries);
  Release(listing.lookups);
  listing.parts.clear();
  listing.found.clear();
}
