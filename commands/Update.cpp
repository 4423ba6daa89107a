// The update command: appends to an index file the names of the scanned entries that it does not list yet.
#include <string>
#include <vector>

#include "commands/ChosenPattern.h"
#include "commands/Commands.h"
#include "commands/Told.h"
#include "index/DirectoryScan.h"
#include "index/EntryName.h"
#include "index/ListedNames.h"
#include "index/ListingInParts.h"
#include "runtime/CommandLine.h"
#include "runtime/Progress.h"
#include "runtime/RunError.h"
#include "runtime/TextFile.h"
#include "system/MemoryBudget.h"
#include "system/MemoryShares.h"
#include "system/TextBuffer.h"

namespace {

// How far the scan may read ahead while the index's keys are taken in, at the most.
constexpr std::uint64_t ScanAheadBytes = std::uint64_t(8) << 20;

// The index and its listing at once, within the budget: the text stays, and the keys point into it. The keys are
// taken in on other threads while the scan starts, which may read ahead within what the budget leaves. The scan's
// threads are made first: a thread is made with the address space held, which the intake's first touch of its
// table's pages would make it wait for.
std::uint64_t UpdateInMemory(TextFile& index, TextBuffer& text, std::uint64_t keys, OwnNames& own,
                             std::uint64_t spare) {
  ListedNames listed;
  PrepareIntake(listed, text, std::size_t(keys));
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
  std::uint64_t appended = 0;
  StartScan(scan, ChosenPattern());
  StartIntake(listed);
  NextEntry(scan);
  ProgressStep(Step::Scanning, scan.directoryName);
  for (; scan.status == 0; NextEntry(scan)) {
    if (scan.refills != refills) {
      // A new buffer of names: the lookups prepared in the last one are for names that are gone.
      ahead = 0, refills = scan.refills;
      ForgetPreparedLookups(listed);
    }
    if (ahead > 0) --ahead;
    for (; ahead < LookupsAhead && PeekAhead(scan, upcoming); ++ahead) PrefetchLookup(listed, upcoming);
    if (!CountsAsEntry(scan, own) || Lists(listed, scan.entryName)) continue;
    MakeEntryName(entryName, scan.entryName, EntryCharacters(scan));
    WriteLine(index, entryName);
    CheckPendingError();
    ++appended;
  }
  // A scan that a signal ended: acted on before the append is closed as if complete, which keeps it whole or none.
  CheckPendingError();
  Release(listed);
  return appended;
}

// An index whose listing does not fit the budget: listed in parts (index/ListingInParts.h), each lookup dealt in the
// order the one scan delivers the entries, and the entries that no part lists appended in that order.
std::uint64_t UpdateInParts(TextFile& index, TextBuffer& text, bool ended, std::uint64_t budget, OwnNames& own) {
  ListingInParts listing;
  ListInParts(listing, index, text, ended, budget);
  CheckPendingError();
  DirectoryScan scan;
  FirstEntry(scan, ChosenPattern());
  ProgressStep(Step::Scanning, scan.directoryName);
  for (; scan.status == 0; NextEntry(scan)) {
    if (CountsAsEntry(scan, own)) AddLookup(listing, scan.entryName);
  }
  CheckPendingError();
  AnswerLookups(listing, text);
  CheckPendingError();
  OpenForAppending(index);
  CheckPendingError();
  std::string entryName;
  std::uint64_t appended = 0;
  ForEachUnlisted(listing, text, [&](std::string_view name) {
    MakeEntryName(entryName, name);
    WriteLine(index, entryName);
    CheckPendingError();
    ++appended;
  });
  CheckPendingError();
  ReleaseListing(listing);
  return appended;
}

}  // namespace

void Update() {
  const std::string_view indexFile = Argument(2);
  OwnNames own = OwnNamesOf(indexFile);

  WriteLine(StandardOutput, "Updating Index File...");
  CheckPendingError();
  NoteIgnoredArguments(3);

  TextFile index;
  Bind(index, indexFile);
  OpenForReading(index);
  CheckPendingError();
  // The index's text is read whole when it fits the memory the run may use, and stays while names are looked up.
  const std::uint64_t budget = MemoryBudget();
  TextBuffer text;
  // Read through, and its keys taken in, once: no huge pages (TextBuffer::hugePages).
  text.hugePages = false;
  ProgressStep(Step::Reading, index.name, index.reading.sizeAtOpen);
  const bool ended = ReadText(index, text, TextBytes(budget));
  CheckPendingError();
  const std::uint64_t keys = ended ? KeysIn(text) : 0;
  const std::uint64_t appended =
      ended && text.size + ListedTextBytes(keys) <= budget
          ? UpdateInMemory(index, text, keys, own, budget - text.size - ListedTextBytes(keys))
          : UpdateInParts(index, text, ended, budget, own);
  CloseFile(index);
  CheckPendingError();
  if (appended > 0) return SayDone("appended", appended, appended == 1 ? "name" : "names", "to", indexFile);
  SayDoneWith("appended nothing to", indexFile, ": it lists every entry that the pattern matches");
}
