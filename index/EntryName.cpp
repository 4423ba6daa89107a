// Padding names to the name field, and the names that an index cannot hold.
#include "index/EntryName.h"

#include "index/Characters.h"
#include "index/SplitPath.h"
#include "system/Paths.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFile.h"

void MakeEntryName(std::string& entryName, std::string_view name) {
  // Padding goes by characters, not bytes: "é.txt" takes 6 bytes in UTF-8 but counts 5, so 7
  // spaces follow it.
  MakeEntryName(entryName, name, CharacterCount(name));
}

void MakeEntryName(std::string& entryName, std::string_view name, std::size_t characters) {
  entryName.assign(name);
  entryName.append(PaddingFor(characters), ' ');
}

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

OwnNames OwnNamesOf(std::string_view indexFile) {
  OwnNames own;
  own.baseName = BaseName(indexFile);
  // With no index file, keptName and indexDirectory stay empty.
  if (indexFile.empty()) return own;
  const std::string kept = KeptCopyPath(indexFile);
  const DirectoryAndName parts = SplitDirectory(kept);
  // kept ends with this call, so its parts are copied into strings that own their characters.
  own.keptName = std::string(parts.name);
  own.indexDirectory = std::string(parts.directory);
  return own;
}

// The search gives the size when it finds no end: "A\nB" gives 1, not 3, and is refused.
bool FitsOnOneLine(std::string_view name) { return FindLineOrTextEnd(name.data(), name.size()) == name.size(); }
