// The fixed numbers of the source files that can stop the program; they keep a report's location stable across builds.
#include "run/ErrorLocation.h"

#include <string_view>

namespace {

struct NumberedFile {
  const char* path;
  std::uint16_t number;
};

// Only the files that can stop the program: those that check for a pending failure (app/, commands/) and those that
// ask for memory they cannot do without. Numbers are never reused; retired, once of files that no longer stop the
// program: 0x0010, 0x0012, 0x0013, 0x0014, 0x0015, 0x0020.
constexpr NumberedFile Files[] = {
    {"app/Main.cpp", 0x0001},
    {"app/Usage.cpp", 0x0002},
    {"run/Start.cpp", 0x0011},  // operator new's, which can name no place of its own
    {"spill/SpillFile.cpp", 0x0016},
    {"textfile/TextFileReading.cpp", 0x0017},
    {"sort/TextLines.cpp", 0x0021},
    {"listing/KeySet.cpp", 0x0022},
    {"sort/LineSort.cpp", 0x0023},
    {"sort/LineRuns.cpp", 0x0024},
    {"listing/IndexMarking.cpp", 0x0025},
    {"listing/ListingInParts.cpp", 0x0026},
    {"listing/ScannedNames.cpp", 0x0027},
    {"sort/RunMerge.cpp", 0x0028},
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
