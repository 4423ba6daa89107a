// The update command: appends to an index file the names of the scanned entries that it does not list yet.
#include <string>

#include "commands/ChosenPattern.h"
#include "commands/Commands.h"
#include "index/DirectoryScan.h"
#include "index/EntryName.h"
#include "index/Listed.h"
#include "index/SplitPath.h"
#include "runtime/CommandLine.h"
#include "runtime/RunError.h"
#include "runtime/TextBuffer.h"
#include "runtime/TextFile.h"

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
  // The index's text is read whole and stays while names are looked up: the longer keys point into it.
  TextBuffer text;
  ReadText(index, text);
  CheckPendingError();
  ListText(listed, text);

  OpenForAppending(index);
  CheckPendingError();
  std::string entryName;
  DirectoryScan scan;
  // A lookup waits for memory: what the lookups of the entries a little ahead need is fetched meanwhile.
  constexpr unsigned LookupsAhead = 16;
  unsigned ahead = 0, refills = 0;
  std::string_view upcoming;
  for (FirstEntry(scan, ChosenPattern()); scan.status == 0; NextEntry(scan)) {
    if (scan.refills != refills) ahead = 0, refills = scan.refills;
    if (ahead > 0) --ahead;
    for (; ahead < LookupsAhead && PeekAhead(scan, upcoming); ++ahead) PrefetchLookup(listed, upcoming);
    if (IsDotEntry(scan.entryName)) continue;
    // The index's own entry stays out, as create leaves it out.
    if (Lists(listed, scan.entryName) || scan.entryName == baseName) continue;
    MakeEntryName(entryName, scan.entryName);
    WriteLine(index, entryName);
    CheckPendingError();
  }
  // A scan that a signal ended: acted on before the append is closed as if complete, which keeps it whole or none.
  CheckPendingError();

  Release(listed);
  CloseFile(index);
  CheckPendingError();
}
