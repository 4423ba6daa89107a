// Padding names to the name field, and the names that an index cannot hold.
#include "index/EntryName.h"

#include "index/Characters.h"
#include "runtime/LineEnds.h"
#include "system/WorkFileNames.h"

void MakeEntryName(std::string& entryName, std::string_view name) {
  MakeEntryName(entryName, name, CharacterCount(name));
}

void MakeEntryName(std::string& entryName, std::string_view name, std::size_t characters) {
  entryName.assign(name);
  if (characters < NameFieldWidth) entryName.append(NameFieldWidth - characters, ' ');
}

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

bool CountsAsEntry(std::string_view name, std::string_view baseName) {
  // The comparison with the index's name part is whole and byte for byte.
  return !IsDotEntry(name) && name != baseName && !IsWorkFileName(name);
}

bool FitsOnOneLine(std::string_view name) { return FindLineOrTextEnd(name.data(), name.size()) == name.size(); }
