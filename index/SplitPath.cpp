// SplitPath on Linux: "/" is the only separator, and no part is cut.
#include "index/SplitPath.h"

PathParts SplitPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view rest = path.substr(start);
  const std::size_t dot = rest.find('.');
  PathParts parts;
  parts.directory = path.substr(0, start);
  parts.name = rest.substr(0, dot);
  parts.extension = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
  return parts;
}
