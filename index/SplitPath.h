// SplitPath: the directory, name and extension parts of a path; BaseName is the index file's name part.
#pragma once

#include <string_view>

struct PathParts {
  std::string_view directory;  // up to and including the last "/"
  std::string_view name;       // after it, up to its first "."
  std::string_view extension;  // the rest, from that dot on
};

PathParts SplitPath(std::string_view path);

// The name part of an index file's path, which create and update compare entry names with.
inline std::string_view BaseName(std::string_view indexFile) { return SplitPath(indexFile).name; }
