// The summary of what a command did, on standard error where it is a terminal.
#include "commands/Summary.h"

#include "console/Progress.h"
#include "console/StandardError.h"

namespace {

ErrorLine& AddFile(ErrorLine& line, std::string_view file) {
  return file.empty() ? line.Add("standard output") : line.AddQuoted(file);
}

}  // namespace

void SayDone(std::string_view verb, std::uint64_t count, std::string_view counted, std::string_view preposition,
             std::string_view file) {
  if (!ToATerminal()) return;
  ErrorLine line;
  line.Add(verb).Add(" ").AddCount(count).Add(" ").Add(counted).Add(" ").Add(preposition).Add(" ");
  AddFile(line, file).Write();
}

void SayDoneWith(std::string_view verb, std::string_view file, std::string_view rest) {
  if (!ToATerminal()) return;
  ErrorLine line;
  line.Add(verb).Add(" ");
  AddFile(line, file).Add(rest).Write();
}
