// The update command: appends to an index file the names of the scanned entries that it does not list yet.
#include <string>
#include <vector>

#include "runtime/CommandLine.h"
#include "commands/Commands.h"
#include "commands/ChosenPattern.h"
#include "index/DirectoryScan.h"
#include "index/EntryName.h"
#include "index/NameTree.h"
#include "index/SplitPath.h"
#include "runtime/RunError.h"
#include "runtime/TextFile.h"

namespace {

// What the index lists: the name fields of names shorter than 12 characters, and the beginnings of lines that can
// be longer names. Two sets, so that a key of one kind never answers for a name of the other.
struct Listed {
  NameTree shortNames;
  NameTree longNames;
  std::vector<std::size_t> lengths;
};

void InsertKeysOf(Listed& listed, std::string_view line) {
  const std::string_view key = ShortNameKey(line);
  if (!key.empty()) Insert(listed.shortNames, key);
  LongNameLengths(line, listed.lengths);
  InsertPrefixes(listed.longNames, line, listed.lengths);
}

bool Lists(Listed& listed, std::string_view name, std::string_view entryName) {
  return name.size() == entryName.size() ? Contains(listed.longNames, name) : Contains(listed.shortNames, entryName);
}

}  // namespace

void Update() {
  const std::string_view indexFile = Argument(2);
  const std::string_view baseName = SplitPath(indexFile).name;
  Listed listed;

  WriteLine(StandardOutput, "Updating Index File...");
  CheckPendingError();

  TextFile index;
  Bind(index, indexFile);
  OpenForReading(index);
  CheckPendingError();
  std::string line;
  for (;;) {
    const bool atEnd = AtEnd(index);
    CheckPendingError();
    if (atEnd) break;
    ReadLine(index, line);
    CheckPendingError();
    InsertKeysOf(listed, line);
  }

  OpenForAppending(index);
  CheckPendingError();
  std::string entryName;
  DirectoryScan scan;
  for (FirstEntry(scan, ChosenPattern()); scan.status == 0; NextEntry(scan)) {
    if (IsDotEntry(scan.entryName)) continue;
    MakeEntryName(entryName, scan.entryName);
    // The index's own entry stays out, as create leaves it out.
    if (Lists(listed, scan.entryName, entryName) || scan.entryName == baseName) continue;
    WriteLine(index, entryName);
    CheckPendingError();
  }
  // A scan that a signal ended: acted on before the append is closed as if complete, which keeps it whole or none.
  CheckPendingError();

  Release(listed.shortNames);
  Release(listed.longNames);
  CloseFile(index);
  CheckPendingError();
}
