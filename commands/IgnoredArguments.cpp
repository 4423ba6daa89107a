// The note of arguments a command was given and ignored, with the command line quoted where the shell expanded a
// pattern.
#include "commands/IgnoredArguments.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "console/StandardError.h"
#include "run/CommandLine.h"
#include "system/Paths.h"
#include "system/System.h"

namespace {

bool Exists(std::string_view name) {
  struct stat info;
  return System::StatusAt(AT_FDCWD, std::string(name).c_str(), info) == 0;
}

// The pattern that names gave before the shell expanded it, at a guess: their directory, if they share one, and
// every name there with the extension they share, if they do.
std::string PatternOf(std::size_t first) {
  const DirectoryAndName one = SplitDirectory(Argument(first));
  std::string_view extension = one.name.substr(std::min(one.name.rfind('.'), one.name.size()));
  bool sameDirectory = true;
  for (std::size_t i = first + 1; i <= ArgumentCount(); ++i) {
    const DirectoryAndName other = SplitDirectory(Argument(i));
    sameDirectory = sameDirectory && other.directory == one.directory;
    if (!other.name.ends_with(extension) || extension.empty()) extension = {};
  }
  // Built by appending: g++ 12 warns of an overlap that cannot happen where a literal goes before a temporary.
  std::string stars = "*";
  stars += extension;
  if (!sameDirectory || Argument(first).find('/') == std::string_view::npos) return stars;
  return JoinPath(one.directory == "/" ? "" : one.directory, stars);
}

}  // namespace

void NoteIgnoredArguments(std::size_t used) {
  const std::size_t count = ArgumentCount();
  if (count <= used) return;
  // The last argument a command reads, and the ones after it: names the shell made of a pattern, if they exist.
  std::size_t existing = 0;
  for (std::size_t i = used; i <= count; ++i) existing += Exists(Argument(i));
  const bool pattern = used == 3;
  ErrorLine line;
  line.Add("ignored ").AddNumber(count - used).Add(count - used == 1 ? " argument" : " arguments").Add(" after ");
  line.Add(pattern ? "the pattern " : "the index file ").AddQuoted(Argument(used));
  if (existing < 2) {
    line.Add(pattern ? ": a command takes an index file and one pattern" : ": sort takes one index file").Write();
    return;
  }
  if (!pattern) return line.Add(": the shell gave several names; sort takes one index file at a time").Write();
  line.Add(": the shell expanded a pattern that was not quoted; quote it, as in: tolvenix ");
  line.Add(ShellQuoted(Argument(1))).Add(" ").Add(ShellQuoted(Argument(2))).Add(" ").Add(ShellQuoted(PatternOf(used)));
  line.Write();
}
