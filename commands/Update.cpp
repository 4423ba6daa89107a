// The update command: appends to an index file the names of the scanned entries that it does not list yet.
#include <algorithm>
#include <string>
#include <vector>

#include "commands/ChosenPattern.h"
#include "commands/Commands.h"
#include "index/DirectoryScan.h"
#include "index/EntryName.h"
#include "index/LineRuns.h"
#include "index/Listed.h"
#include "index/SpillFile.h"
#include "index/SplitPath.h"
#include "runtime/CommandLine.h"
#include "runtime/MemoryBudget.h"
#include "runtime/RunError.h"
#include "runtime/TextBuffer.h"
#include "runtime/TextFile.h"

namespace {

// How far the scan may read ahead while the index's keys are taken in, at the most.
constexpr std::uint64_t ScanAheadBytes = std::uint64_t(8) << 20;

// Whether the entry counts at all: "." and "..", and the index's own entry (create leaves it out), never do.
bool Candidate(std::string_view name, std::string_view baseName) { return !IsDotEntry(name) && name != baseName; }

// The index and its listing at once, within the budget: the text stays, and the keys point into it. The keys are
// taken in on other threads while the scan starts, which may read ahead within what the budget leaves.
void UpdateInMemory(TextFile& index, TextBuffer& text, std::uint64_t keys, std::string_view baseName,
                    std::uint64_t spare) {
  Listed listed;
  ListTextMeanwhile(listed, text, std::size_t(keys));
  OpenForAppending(index);
  CheckPendingError();
  std::string entryName;
  DirectoryScan scan;
  scan.aheadBytes = std::size_t(std::min<std::uint64_t>(spare / 2, ScanAheadBytes));
  // The names the index lists are left out on the scan's threads once the set is complete.
  scan.listed = &listed;
  // A lookup waits for memory: what the lookups of the entries a little ahead need is fetched meanwhile.
  constexpr unsigned LookupsAhead = 16;
  unsigned ahead = 0, refills = 0;
  std::string_view upcoming;
  for (FirstEntry(scan, ChosenPattern()); scan.status == 0; NextEntry(scan)) {
    if (scan.refills != refills) ahead = 0, refills = scan.refills;
    if (ahead > 0) --ahead;
    for (; ahead < LookupsAhead && PeekAhead(scan, upcoming); ++ahead) PrefetchLookup(listed, upcoming);
    if (!Candidate(scan.entryName, baseName) || Lists(listed, scan.entryName)) continue;
    MakeEntryName(entryName, scan.entryName);
    WriteLine(index, entryName);
    CheckPendingError();
  }
  // A scan that a signal ended: acted on before the append is closed as if complete, which keeps it whole or none.
  CheckPendingError();
  Release(listed);
}

// An index whose listing does not fit the budget. Its text is kept in a file without a name; its keys are then
// dealt by their hash into parts (files without a name too), each small enough for the budget, and so are the
// entries' lookups, in the order the one scan delivers them. Each part's keys are taken in and its entries looked
// up, which marks the entries listed; the others are appended in the scan's order. The same comparisons on the
// same scan as in memory: the same lines appended.
void UpdateInParts(TextFile& index, TextBuffer& text, bool ended, std::uint64_t budget, std::string_view baseName) {
  LineRuns where;
  StartRuns(where, index.name, budget);
  SpillFile copy;
  OpenSpill(copy, where.directory, index.name);
  CheckPendingError();
  std::vector<std::size_t> lengths;
  std::uint64_t keys = 0, keyBytes = 0;
  for (;;) {
    ForEachLine(text, 0, text.size, [&](std::size_t start, std::size_t length, std::size_t) {
      ForEachKey({text.data + start, length}, lengths, [&](std::string_view key, std::uint16_t) {
        ++keys;
        keyBytes += key.size();
      });
    });
    SpillBytes(copy, {text.data, text.size});
    text.size = 0;
    if (ended) break;
    ended = ReadText(index, text, text.capacity);
    CheckPendingError();
  }
  FlushSpill(copy);
  CheckPendingError();
  // From here on the text is only a window on the spill files: its memory goes to the parts' sets.
  ReleaseText(text);

  // Each part's set (a slot a key, and the longer keys' text) takes at most half the budget; their buffers a
  // quarter of it.
  const std::uint64_t half = budget / 2 > 0 ? budget / 2 : 1;
  constexpr std::size_t LeastBuffer = 4096;
  const std::size_t mostParts = std::size_t(std::max<std::uint64_t>(budget / 4 / LeastBuffer, 1));
  const std::size_t partCount =
      std::size_t(std::min<std::uint64_t>(1 + (keys * ListedBytesAKey + keyBytes) / half, mostParts));
  const std::size_t buffer =
      std::clamp<std::size_t>(std::size_t(budget / 4 / partCount), LeastBuffer, std::size_t(1) << 20);
  std::vector<SpillFile> parts(partCount);
  for (SpillFile& part : parts) OpenSpill(part, where.directory, index.name, buffer);
  CheckPendingError();
  // A part by the hash's high half: the sets place keys by its low bits, which a part's keys must not share.
  const auto partOf = [&](std::string_view key) { return std::size_t(((HashOf(key) >> 32) * partCount) >> 32); };
  std::vector<std::size_t> partKeys(partCount);
  const auto deal = [&](std::size_t p, std::string_view key, std::uint16_t kinds, std::string_view before) {
    SpillFile& part = parts[p];
    SpillBytes(part, before);
    const char kind = char('0' + kinds);
    SpillBytes(part, {&kind, 1});
    SpillBytes(part, key);
    SpillBytes(part, "\n");
  };
  ForEachSpilledLine(copy, text, [&](std::string_view line) {
    ForEachKey(line, lengths, [&](std::string_view key, std::uint16_t kinds) {
      const std::size_t p = partOf(key);
      ++partKeys[p];
      deal(p, key, kinds, {});
    });
  });
  CheckPendingError();
  CloseSpill(copy);
  std::vector<std::uint64_t> keysEnd(partCount);
  for (std::size_t p = 0; p < partCount; ++p) {
    FlushSpill(parts[p]);
    keysEnd[p] = parts[p].written;
  }
  CheckPendingError();

  // The entries in the scan's order, and each lookup in its part after the part's keys: its number, a space, the
  // kind and the key.
  SpillFile entries;
  OpenSpill(entries, where.directory, index.name);
  CheckPendingError();
  Listed lookups;
  std::uint64_t count = 0;
  DirectoryScan scan;
  for (FirstEntry(scan, ChosenPattern()); scan.status == 0; NextEntry(scan)) {
    if (!Candidate(scan.entryName, baseName)) continue;
    SpillBytes(entries, scan.entryName);
    SpillBytes(entries, "\n");
    std::uint16_t kind;
    const std::string_view key = LookupKey(lookups, scan.entryName, kind);
    deal(partOf(key), key, kind, std::to_string(count++) + " ");
  }
  CheckPendingError();
  FlushSpill(entries);
  for (SpillFile& part : parts) FlushSpill(part);
  CheckPendingError();

  std::vector<bool> listed(count, false);
  for (std::size_t p = 0; p < partCount; ++p) {
    Listed set;
    // The keys dealt, not all different: one key given by many lines comes to one part, and takes one slot.
    Reserve(set.keys, std::size_t(std::min<std::uint64_t>(partKeys[p], half / ListedBytesAKey)));
    ForEachSpilledLine(
        parts[p], text, [&](std::string_view key) { ListKey(set, key.substr(1), std::uint16_t(key[0] - '0')); }, 0,
        keysEnd[p]);
    ForEachSpilledLine(
        parts[p], text,
        [&](std::string_view lookup) {
          const std::size_t space = lookup.find(' ');
          const std::string_view key = lookup.substr(space + 2);
          if (ListsKey(set, key, std::uint16_t(lookup[space + 1] - '0'))) {
            listed[std::stoull(std::string(lookup.substr(0, space)))] = true;
          }
        },
        keysEnd[p]);
    CheckPendingError();
    Release(set);
    CloseSpill(parts[p]);
  }

  OpenForAppending(index);
  CheckPendingError();
  std::string entryName;
  std::size_t i = 0;
  ForEachSpilledLine(entries, text, [&](std::string_view name) {
    if (!listed[i++]) {
      MakeEntryName(entryName, name);
      WriteLine(index, entryName);
      CheckPendingError();
    }
  });
  CheckPendingError();
  CloseSpill(entries);
}

}  // namespace

void Update() {
  const std::string_view indexFile = Argument(2);
  const std::string_view baseName = SplitPath(indexFile).name;

  WriteLine(StandardOutput, "Updating Index File...");
  CheckPendingError();

  TextFile index;
  Bind(index, indexFile);
  OpenForReading(index);
  CheckPendingError();
  // The index's text is read whole when it fits the memory the run may use, and stays while names are looked up.
  const std::uint64_t budget = MemoryBudget();
  TextBuffer text;
  const bool ended = ReadText(index, text, RunTextBytes(budget));
  CheckPendingError();
  const std::uint64_t keys = ended ? KeysIn(text) : 0;
  if (ended && text.size + keys * ListedBytesAKey <= budget) {
    UpdateInMemory(index, text, keys, baseName, budget - text.size - keys * ListedBytesAKey);
  } else {
    UpdateInParts(index, text, ended, budget, baseName);
  }
  CloseFile(index);
  CheckPendingError();
}
