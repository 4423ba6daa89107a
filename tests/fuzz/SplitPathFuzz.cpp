// Fuzz target of SplitPath: the three parts of any path give the path back, each cut where it should be.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "index/SplitPath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const PathParts parts = SplitPath(path);
  if (std::string(parts.directory) + std::string(parts.name) + std::string(parts.extension) != path) std::abort();
  if (parts.name.find_first_of("/.") != std::string_view::npos) std::abort();
  if (parts.extension.find('/') != std::string_view::npos) std::abort();
  if (!parts.extension.empty() && parts.extension.front() != '.') std::abort();
  if (!parts.directory.empty() && parts.directory.back() != '/') std::abort();
  return 0;
}
