// The create command: a new index file that lists the entries of one directory scan.
#include "commands/ChosenPattern.h"
#include "commands/Commands.h"
#include "commands/IgnoredArguments.h"
#include "commands/KeptIndex.h"
#include "commands/Summary.h"
#include "console/Progress.h"
#include "directory/DirectoryScan.h"
#include "index/EntryName.h"
#include "run/CommandLine.h"
#include "run/RunError.h"
#include "textfile/TextFile.h"

void Create() {
  WriteLine(StandardOutput, "Creating Index File...");
  CheckPendingError();
  NoteIgnoredArguments(3);
  const std::string_view indexFile = Argument(2);
  OwnNames own = OwnNamesOf(indexFile);
  TextFile index;
  Bind(index, indexFile);
  // Opened before the scan, so that the index, when it lies in the scanned directory, is listed like any entry.
  // The new listing takes the old one's place only once it is whole: a failure leaves the old index as it was.
  OpenForReplacing(index, IfMissing::Create);
  CheckPendingError();
  std::string entryName;
  DirectoryScan scan;
  std::uint64_t listed = 0;
  FirstEntry(scan, ChosenPattern());
  ProgressStep(Step::Scanning, scan.directoryName);
  for (; scan.status == 0; NextEntry(scan)) {
    if (!CountsAsEntry(scan, own)) continue;
    MakeEntryName(entryName, scan.entryName, EntryCharacters(scan));
    WriteLine(index, entryName);
    CheckPendingError();
    ++listed;
  }
  // A scan that a signal or a failure ended: acted on before the listing takes the old one's place.
  CheckPendingError();
  // What a person typed into the old index is kept beside it before the new listing takes its place.
  KeepDescribedIndex(index);
  CommitReplacement(index);
  CheckPendingError();
  CloseFile(index);
  CheckPendingError();
  SayDone("listed", listed, listed == 1 ? "entry" : "entries", "in", indexFile);
}
