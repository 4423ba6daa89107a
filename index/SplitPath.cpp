// SplitPath on Linux: "/" is the only separator, and no part is cut; where the last part begins is the system's one
// rule for it (SplitDirectory).
#include "index/SplitPath.h"

#include "system/Paths.h"

PathParts SplitPath(std::string_view path) {
  const std::string_view rest = SplitDirectory(path).name;
  const std::size_t dot = rest.find('.');
  PathParts parts;
  parts.directory = path.substr(0, path.size() - rest.size());
  parts.name = rest.substr(0, dot);
  parts.extension = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
  return parts;
}
