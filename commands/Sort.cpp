// The sort command: rewrites an index file (or standard input to standard output) with its lines in order.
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
  // The whole text at once, as it is: the lines are sorted where they were read.
  ReadText(IndexFile, Lines.text);
  CheckPendingError();
  IndexLines(Lines);
  CheckPendingError();
  // A file that is in order already, and written as the sort writes, keeps its inode and its time: nothing to do.
  if (!IndexFile.name.empty() && WrittenAlready(Lines)) {
    Release(Lines);
    CloseFile(IndexFile);
    CheckPendingError();
    return;
  }
  // The file is read whole before anything is written: the new text goes beside it until it is complete.
  OpenForReplacing(IndexFile);
  CheckPendingError();
  WriteInOrder(
      Lines,
      [](std::string_view lines) {
        WriteText(IndexFile, lines);
        CheckPendingError();
      },
      [](std::string_view line) {
        WriteLine(IndexFile, line);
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
