// The fixed numbers of the source files that can stop the program; they keep a report's location stable across builds.
#include "runtime/ErrorLocation.h"

#include <cstring>
#include <string_view>

namespace {

struct NumberedFile {
  const char* path;
  std::uint16_t number;
};

// Numbers are never reused: a file that goes away keeps its number retired.
constexpr NumberedFile Files[] = {
    {"app/Main.cpp", 0x0001},
    {"app/Usage.cpp", 0x0002},
    {"runtime/RunError.cpp", 0x0010},
    {"runtime/Start.cpp", 0x0011},
    {"runtime/TextFileOpen.cpp", 0x0012},
    {"runtime/TextFileWrite.cpp", 0x0014},
    {"runtime/Replacement.cpp", 0x0015},
    {"runtime/SpillFile.cpp", 0x0016},
    {"index/DirectoryScan.cpp", 0x0020},
    {"sort/LineTree.cpp", 0x0021},
    {"index/NameTree.cpp", 0x0022},
    {"sort/LineSort.cpp", 0x0023},
    {"sort/LineRuns.cpp", 0x0024},
    {"commands/Create.cpp", 0x0030},
    {"commands/Update.cpp", 0x0031},
    {"commands/Sort.cpp", 0x0032},
    {"commands/KeptIndex.cpp", 0x0033},
};

bool EndsWithPath(std::string_view whole, std::string_view tail) {
  if (whole.size() < tail.size() || whole.substr(whole.size() - tail.size()) != tail) return false;
  return whole.size() == tail.size() || whole[whole.size() - tail.size() - 1] == '/';
}

}  // namespace

ErrorLocation LocationOf(const char* file, unsigned line) {
  ErrorLocation location;
  location.line = static_cast<std::uint16_t>(line);
  const std::string_view path = file;
  for (const auto& file : Files) {
    if (EndsWithPath(path, file.path)) location.file = file.number;
  }
  return location;
}
