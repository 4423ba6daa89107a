// The entry point: the banner, then the list of commands or the one command that the first argument selects.
#include "app/Usage.h"
#include "commands/Commands.h"
#include "run/CommandLine.h"
#include "run/RunError.h"
#include "textfile/TextFile.h"

int main(int argc, char** argv) {
  StartProgram(argc, argv);
  WriteBanner();
  if (ArgumentCount() == 0) {
    PrintUsage();
  } else {
    // Only the first byte of the first argument selects a command.
    const std::string_view word = Argument(1);
    switch (word.empty() ? '\0' : word.front()) {
      case 'i': Create(); break;
      case 'u': Update(); break;
      case 's': Sort(); break;
      default: NoteNotACommand(word); break;
    }
  }
  // A console text that cannot be written is a failure like any other, not a success.
  SendStandardOutput();
  CheckPendingError();
  ExitProgram(0);
}
