// The split of a path at its last "/", and the join of a directory and a name.
#include "system/Paths.h"

DirectoryAndName SplitDirectory(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", path};
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  return std::string(directory).append(1, '/').append(name);
}
