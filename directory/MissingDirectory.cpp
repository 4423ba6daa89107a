// The line that says why a scan listed nothing: the directory of its pattern is missing or no directory.
#include "directory/MissingDirectory.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "console/StandardError.h"
#include "run/CommandLine.h"
#include "system/System.h"

void NoteMissingDirectory(std::string_view directory, std::string_view pattern, int error) {
  ErrorLine line;
  struct stat info;
  // The last part is there but no directory (a file named as one); else some part of the path is missing.
  if (error == ENOTDIR && System::StatusOfPath(std::string(directory).c_str(), info) == 0) {
    line.AddQuoted(directory).Add(" is not a directory: listed nothing");
  } else {
    line.Add("no directory ").AddQuoted(directory).Add(": listed nothing");
  }
  // ~ or ~user, then "/": what the shell would have made the home directory, had it not been quoted.
  const std::size_t slash = pattern.find('/');
  if (pattern.starts_with('~') && slash != std::string_view::npos) {
    line.Add("; the shell expands a '~' only outside quotes: write ").Add(pattern.substr(0, slash + 1));
    line.Add(ShellQuoted(pattern.substr(slash + 1)));
  }
  line.Write();
}
