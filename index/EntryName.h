// The index file's rules: the 12-character name field, and which names can stand on a line at all.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

inline constexpr std::size_t NameFieldWidth = 12;

// The spaces that follow a name of so many characters (as CharacterCount counts them) in the name field: as many as
// make it 12 characters; a name of 12 characters or more has none.
inline std::size_t PaddingFor(std::size_t characters) {
  return characters < NameFieldWidth ? NameFieldWidth - characters : 0;
}
// Writes the name and its padding at out, which has room for them; returns their length.
inline std::size_t PadToField(char* out, std::string_view name, std::size_t characters) {
  const std::size_t padding = PaddingFor(characters);
  if (!name.empty()) std::memcpy(out, name.data(), name.size());
  std::memset(out + name.size(), ' ', padding);
  return name.size() + padding;
}

// The name followed by spaces up to 12 characters; a name of 12 characters or more is kept as it is.
void MakeEntryName(std::string& entryName, std::string_view name);
// The same for a name of so many characters.
void MakeEntryName(std::string& entryName, std::string_view name, std::size_t characters);

// "." and "..", which never reach an index.
bool IsDotEntry(std::string_view name);

// The names that create and update leave out of a listing, besides "." and "..": an entry named as the index's name
// part (BaseName: "FILES" for FILES.IDX, the index itself where it has no extension), and, in the index's own
// directory, the copy that create keeps of an old index with descriptions. No other name is left out.
struct OwnNames {
  std::string_view baseName;   // the index's name part
  std::string keptName;        // the copy's name, "FILES.IDX~"; empty for the standard streams
  std::string indexDirectory;  // where the index and its copy lie
  enum class Beside : unsigned char { Unknown, Yes, No } scanBeside = Beside::Unknown;  // the scan's directory is it
};

OwnNames OwnNamesOf(std::string_view indexFile);

// A CR, an LF or a Ctrl-Z would end the line, or the text, inside the name.
bool FitsOnOneLine(std::string_view name);
