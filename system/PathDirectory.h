// The directory that a path names its last part in: the one rule for it, which the scan, the error numbers, the
// replacement and the name part of an index file share.
#pragma once

#include <string_view>

struct DirectoryAndName {
  std::string_view directory;  // "." for a path without "/", "/" for one just below the root
  std::string_view name;       // the part after the last "/"
};

// "a/b/c" gives "a/b" and "c", "/c" gives "/" and "c", "c" gives "." and "c", "a/" gives "a" and "".
DirectoryAndName SplitDirectory(std::string_view path);
