// The rules of a path: where its last part begins, how a directory and a name make one, and how long a name may be;
// the scan, the error numbers, the replacement, the work files and the name part of an index file share them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A name, one part of a path, has at most this many bytes on Linux (NAME_MAX).
inline constexpr std::size_t LongestName = 255;

struct DirectoryAndName {
  std::string_view directory;  // "." for a path without "/", "/" for one just below the root
  std::string_view name;       // the part after the last "/"
};

// "a/b/c" gives "a/b" and "c", "/c" gives "/" and "c", "c" gives "." and "c", "a/" gives "a" and "".
DirectoryAndName SplitDirectory(std::string_view path);
// The path of name in directory: "a/b" and "c" give "a/b/c". The empty directory stands for the root: it and "c"
// give "/c".
std::string JoinPath(std::string_view directory, std::string_view name);
