// The index file's rules: the 12-character name field, and which names can stand on a line at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t NameFieldWidth = 12;

// The name followed by spaces up to 12 characters; a name of 12 characters or more is kept as it is.
void MakeEntryName(std::string& entryName, std::string_view name);
// The same for a name of so many characters (as CharacterCount counts them).
void MakeEntryName(std::string& entryName, std::string_view name, std::size_t characters);

// "." and "..", which never reach an index.
bool IsDotEntry(std::string_view name);

// Whether create and update list a scanned entry at all: never "." and "..", nor the index's own entry when the
// index is named without extension (baseName is its name part), nor the tool's own work files.
bool CountsAsEntry(std::string_view name, std::string_view baseName);

// A CR, an LF or a Ctrl-Z would end the line, or the text, inside the name.
bool FitsOnOneLine(std::string_view name);
