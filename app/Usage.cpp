// The banner and the list of commands, each line checked as it is written, and the word for a first argument that
// names no command.
#include "app/Usage.h"

#include <string_view>

#include "console/StandardError.h"
#include "run/RunError.h"
#include "textfile/TextFile.h"

namespace {

void Say(std::string_view line) {
  WriteLine(StandardOutput, line);
  CheckPendingError();
}

}  // namespace

void WriteBanner() {
  Say("");
  Say("Tolvenix Tool V1.0");
  Say("Keeps an index file of a directory's entries, one name per line.");
  Say("");
}

void PrintUsage() {
  Say("Available Commands:");
  Say("");
  Say("i IndexFile [Pattern]               create IndexFile");
  Say("u IndexFile [Pattern]               update IndexFile");
  Say("s IndexFile                         sort IndexFile");
}

void NoteNotACommand(std::string_view word) {
  ErrorLine()
      .AddQuoted(word)
      .Add(" is not a command: the commands are i, u and s (see 'tolvenix' alone, or man tolvenix)")
      .Write();
}
