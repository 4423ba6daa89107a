// The update command: appends to an index file the names of the scanned entries that it does not list yet.
#include <algorithm>
#include <string>
#include <vector>

#include "commands/ChosenPattern.h"
#include "commands/Commands.h"
#include "commands/IgnoredArguments.h"
#include "commands/Summary.h"
#include "console/Progress.h"
#include "directory/DirectoryScan.h"
#include "index/EntryName.h"
#include "listing/IndexMarking.h"
#include "listing/ListedNames.h"
#include "listing/ListingInParts.h"
#include "listing/ScannedNames.h"
#include "planner/MemoryShares.h"
#include "run/CommandLine.h"
#include "run/RunError.h"
#include "system/MemoryBudget.h"
#include "system/TextBuffer.h"
#include "textfile/TextFile.h"

namespace {

// The directory's names, within their share of the budget; false, the scan left unfinished, where they do not fit.
bool ScanNames(ScannedNames& names, OwnNames& own, std::uint64_t budget) {
  const std::uint64_t room = ShareOf(budget, ScannedNamesShare);
  names.room = room;
  DirectoryScan scan;
  FirstEntry(scan, ChosenPattern());
  ProgressStep(Step::Scanning, scan.directoryName);
  for (; scan.status == 0; NextEntry(scan)) {
    if (!CountsAsEntry(scan, own)) continue;
    AddName(names, scan.entryName, EntryCharacters(scan));
    if (NamesBytes(names) > room) return false;
  }
  // A scan that a signal ended is acted on before anything is appended.
  CheckPendingError();
  SealNames(names);
  return true;
}

// The directory's names are the set, and the index is streamed: each line marks the names it lists, and those that
// no line marks are appended in the scan's order. The memory follows the names, however long the descriptions.
std::uint64_t UpdateFromNames(TextFile& index, ScannedNames& names, std::uint64_t budget) {
  ProgressStep(Step::Reading, index.name, index.reading.sizeAtOpen);
  const std::size_t window = IndexWindowBytes(budget, index.reading.sizeAtOpen, NamesBytes(names));
  MarkListedNames(names, index, window, LongestLine(budget));
  CheckPendingError();
  OpenForAppending(index);
  CheckPendingError();
  std::uint64_t appended = 0;
  ForEachName(names, [&](std::string_view line, bool listed) {
    if (listed) return;
    WriteLine(index, line);
    CheckPendingError();
    ++appended;
  });
  ReleaseNames(names);
  return appended;
}

// A directory whose names do not fit the budget, and an index whose keys do: the index's text and its set of keys
// stay, and the directory is streamed past them.
std::uint64_t UpdateFromKeys(TextFile& index, TextBuffer& text, std::uint64_t keys, OwnNames& own) {
  ListedNames listed;
  ListText(listed, text, std::size_t(keys));
  OpenForAppending(index);
  CheckPendingError();
  std::string entryName;
  DirectoryScan scan;
  std::uint64_t appended = 0;
  FirstEntry(scan, ChosenPattern());
  ProgressStep(Step::Scanning, scan.directoryName);
  for (; scan.status == 0; NextEntry(scan)) {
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

// An index whose listing does not fit the budget: listed in parts (listing/ListingInParts.h), each lookup dealt in the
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
  const std::uint64_t budget = MemoryBudget();
  ScannedNames names;
  std::uint64_t appended = 0;
  if (ScanNames(names, own, budget)) {
    appended = UpdateFromNames(index, names, budget);
  } else {
    // Too many names for the budget: the directory is scanned again, past the index's keys if they fit it.
    ReleaseNames(names);
    TextBuffer text;
    // Read through, and its keys taken in, once: no huge pages (TextBuffer::hugePages).
    text.hugePages = false;
    ProgressStep(Step::Reading, index.name, index.reading.sizeAtOpen);
    const bool ended = ReadText(index, text, TextBytes(budget));
    CheckPendingError();
    const std::uint64_t keys = ended ? KeysIn(text) : 0;
    appended = ended && text.size + ListedTextBytes(keys) <= budget ? UpdateFromKeys(index, text, keys, own)
                                                                    : UpdateInParts(index, text, ended, budget, own);
  }
  CloseFile(index);
  CheckPendingError();
  if (appended > 0) return SayDone("appended", appended, appended == 1 ? "name" : "names", "to", indexFile);
  SayDoneWith("appended nothing to", indexFile, ": it lists every entry that the pattern matches");
}
