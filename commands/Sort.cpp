// The sort command: rewrites an index file (or standard input to standard output) with its lines in order.
#include <string>

#include "commands/Commands.h"
#include "index/LineTree.h"
#include "runtime/CommandLine.h"
#include "runtime/RunError.h"
#include "runtime/TextFile.h"

namespace {

// Static: a TextFile holds its buffer, too large for a frame of its own.
TextFile IndexFile;
LineTree Lines;

}  // namespace

void Sort() {
  WriteLine(StandardOutput, "Sorting Index File...");
  CheckPendingError();
  Bind(IndexFile, Argument(2));
  Release(Lines);
  OpenForReading(IndexFile);
  CheckPendingError();
  Reserve(Lines, IndexFile.reading.sizeAtOpen);
  std::string line;
  for (;;) {
    const bool end = AtEnd(IndexFile);
    CheckPendingError();
    if (end) break;
    ReadLine(IndexFile, line);
    CheckPendingError();
    Insert(Lines, line);
  }
  // The file is read whole before anything is written: the new text goes beside it until it is complete.
  OpenForReplacing(IndexFile);
  CheckPendingError();
  VisitInOrder(Lines, [](std::string_view text) {
    WriteLine(IndexFile, text);
    CheckPendingError();
  });
  CheckPendingError();
  // The new text takes the old one's place only here, once it is whole: a stop before leaves the old file.
  CommitReplacement(IndexFile);
  CheckPendingError();
  Release(Lines);
  CloseFile(IndexFile);
  CheckPendingError();
}
