// The directory's names as update's set: kept in the scan's order, hashed into a table on threads, marked by lines.
#include "listing/ScannedNames.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "index/EntryName.h"
#include "listing/KeySet.h"
#include "planner/ThreadPlan.h"
#include "run/RunError.h"
#include "system/Threads.h"

namespace {

constexpr std::uint64_t OffsetBits = 40;
constexpr std::uint64_t OffsetMask = (std::uint64_t(1) << OffsetBits) - 1;
constexpr std::uint64_t TagMask = ~OffsetMask;

constexpr char ShortKind = char(ShortNameKind);
constexpr char LongKind = char(LongNameKind);

// Slots for count names: at most three quarters full, so that a probe soon meets an empty slot.
std::uint64_t SlotsFor(std::uint64_t count) { return std::bit_ceil(std::max<std::uint64_t>(count + count / 3, 1024)); }

// The filter's words: about 16 bits a name, within a megabyte.
std::uint64_t FilterWordsFor(std::uint64_t count) {
  return std::clamp<std::uint64_t>(std::bit_ceil(count / 4 + 1), 512, std::uint64_t(1) << 17);
}

// A key's word of the filter and its two bits there, from bits of its hash that neither the slot nor the tag uses.
std::uint64_t FilterWord(const ScannedNames& names, std::uint64_t hash) { return (hash >> 16) & names.filterMask; }
std::uint64_t FilterBits(std::uint64_t hash) {
  return std::uint64_t(1) << ((hash >> 34) & 63) | std::uint64_t(1) << ((hash >> 28) & 63);
}

std::uint64_t* Slots(const ScannedNames& names) { return reinterpret_cast<std::uint64_t*>(names.table.data); }

// Calls each(record) for every record whose slot holds the tag of hash, from the slot that hash gives to the first
// empty one.
template <class Each>
void Probe(const ScannedNames& names, std::uint64_t hash, Each each) {
  const std::uint64_t* const slots = Slots(names);
  const std::uint64_t tag = hash & TagMask;
  for (std::uint64_t i = hash & names.mask;; i = (i + 1) & names.mask) {
    const std::uint64_t slot = slots[i];
    if (slot == 0) return;
    if ((slot & TagMask) == tag) each(names.records.data + (slot & OffsetMask));
  }
}

void Mark(ScannedNames& names, std::string_view key, char kind) {
  const std::uint64_t hash = HashOf(key), bits = FilterBits(hash);
  if ((names.filter[FilterWord(names, hash)] & bits) != bits) return;
  Probe(names, hash, [&](const char* record) {
    if (record[2] != kind || RecordKeyLength(record) != key.size()) return;
    if (std::memcmp(record + RecordHead, key.data(), key.size()) != 0) return;
    // Other threads may mark it at the same time; nothing reads the mark before they are done.
    std::atomic_ref<char>(const_cast<char&>(record[3])).store(1, std::memory_order_relaxed);
  });
}

}  // namespace

void AddName(ScannedNames& names, std::string_view name, std::size_t characters) {
  TextBuffer& records = names.records;
  const std::size_t padding = PaddingFor(characters);
  const std::size_t length = name.size() + padding;
  const std::size_t start = records.size == 0 ? FirstRecord : records.size;
  if (records.data == nullptr || start + RecordHead + length > records.capacity) {
    // Written once and looked at anywhere, but fresh: no huge pages (TextBuffer::hugePages).
    records.hugePages = false;
    const std::uint64_t doubled = std::max<std::uint64_t>(2 * records.capacity, std::uint64_t(1) << 20);
    const std::uint64_t capped = std::min<std::uint64_t>(doubled, names.room);
    if (!ReserveText(records, std::size_t(std::max<std::uint64_t>(capped, start + RecordHead + length)))) OutOfMemory();
  }
  if (names.count % RecordsAPart == 0) names.parts.push_back(start);
  char* const record = records.data + start;
  record[0] = char(length & 0xFF);
  record[1] = char(length >> 8);
  record[2] = padding > 0 ? ShortKind : LongKind;
  record[3] = 0;
  PadToField(record + RecordHead, name, characters);
  records.size = start + RecordHead + length;
  ++names.count;
  if (padding > 0) {
    names.anyShort = true;
  } else if (name.size() <= LongestName) {
    names.longLengths[name.size()] = true;
    names.longest = std::max(names.longest, name.size());
  }
}

std::uint64_t NamesBytes(const ScannedNames& names) {
  return names.records.size + (SlotsFor(names.count) + FilterWordsFor(names.count)) * sizeof(std::uint64_t);
}

void SealNames(ScannedNames& names) {
  const std::uint64_t slots = SlotsFor(names.count);
  names.table.hugePages = false;
  if (!ReserveText(names.table, std::size_t(slots * sizeof(std::uint64_t)))) OutOfMemory();
  names.mask = slots - 1;
  names.filter.assign(FilterWordsFor(names.count), 0);
  names.filterMask = names.filter.size() - 1;
  std::uint64_t* const table = Slots(names);
  // The records of a part go into the table on one thread: whole parts, taken in turn.
  std::atomic<std::size_t> next{0};
  const auto insert = [&](unsigned) {
    for (std::size_t part; (part = next.fetch_add(1, std::memory_order_relaxed)) < names.parts.size();) {
      std::uint64_t offset = names.parts[part];
      const std::uint64_t count = std::min<std::uint64_t>(RecordsAPart, names.count - part * RecordsAPart);
      for (std::uint64_t n = 0; n < count; ++n) {
        const char* const record = names.records.data + offset;
        const std::size_t length = RecordKeyLength(record);
        const std::uint64_t hash = HashOf({record + RecordHead, length});
        std::atomic_ref<std::uint64_t>(names.filter[FilterWord(names, hash)])
            .fetch_or(FilterBits(hash), std::memory_order_relaxed);
        const std::uint64_t slot = (hash & TagMask) | offset;
        for (std::uint64_t i = hash & names.mask;; i = (i + 1) & names.mask) {
          std::uint64_t empty = 0;
          if (std::atomic_ref<std::uint64_t>(table[i]).compare_exchange_strong(empty, slot, std::memory_order_relaxed))
            break;
        }
        offset += RecordHead + length;
      }
    }
  };
  RunOnWorkers(ThreadsFor(names.parts.size(), TablePartsAThread), insert);
}

void MarkLine(ScannedNames& names, std::string_view line, std::vector<std::size_t>& lengths) {
  PaddedLine room;
  const LeadingField field = LeadingFieldOf(line, room);
  if (names.anyShort) {
    const std::string_view key = ShortNameKey(field);
    if (!key.empty()) Mark(names, key, ShortKind);
  }
  if (names.longest == 0) return;
  // Only the beginnings that a long name could be: past the longest, none is looked at (a beginning of the longest
  // length and one byte more that ends where the view ends is no name's length).
  const std::string_view read = field.line;
  LongNameLengths(read.substr(0, std::min(read.size(), names.longest + 1)), field, lengths);
  for (const std::size_t length : lengths) {
    if (length <= names.longest && names.longLengths[length]) Mark(names, read.substr(0, length), LongKind);
  }
}

void ClearMarks(ScannedNames& names) {
  if (names.count == 0) return;
  for (char* record = names.records.data + FirstRecord; record < names.records.data + names.records.size;) {
    record[3] = 0;
    record += RecordHead + RecordKeyLength(record);
  }
}

void ReleaseNames(ScannedNames& names) {
  ReleaseText(names.records);
  ReleaseText(names.table);
  names = ScannedNames{};
}
