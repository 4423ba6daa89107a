// Padding names to the name field, and the names that an index cannot hold.
#include "index/EntryName.h"

#include <algorithm>

#include "index/Characters.h"

void MakeEntryName(std::string& entryName, std::string_view name) {
  entryName.assign(name);
  const std::size_t characters = CharacterCount(name);
  if (characters < NameFieldWidth) entryName.append(NameFieldWidth - characters, ' ');
}

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

bool FitsOnOneLine(std::string_view name) { return name.find_first_of("\r\n\x1A") == std::string_view::npos; }

std::string_view ShortNameKey(std::string_view line) {
  const std::string_view field = FirstCharacters(line, NameFieldWidth);
  if (field.empty() || field.back() != ' ' || CharacterCount(field) < NameFieldWidth) return {};
  return field;
}

void LongNameLengths(std::string_view line, std::vector<std::size_t>& lengths) {
  lengths.clear();
  const std::size_t start = FirstCharacters(line, NameFieldWidth).size();
  if (CharacterCount(line.substr(0, start)) < NameFieldWidth) return;
  const std::size_t stop = std::min(line.size(), LongestName);
  for (std::size_t i = start; i <= stop; ++i) {
    if (i == line.size() || line[i] == ' ' || line[i] == '\t') lengths.push_back(i);
  }
}
