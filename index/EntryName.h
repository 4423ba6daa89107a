// The index file's rules: the 12-character name field, and which names can stand on a line at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t NameFieldWidth = 12;

// The name followed by spaces up to 12 characters; a name of 12 characters or more is kept as it is.
void MakeEntryName(std::string& entryName, std::string_view name);

// "." and "..", which never reach an index.
bool IsDotEntry(std::string_view name);

// A CR, an LF or a Ctrl-Z would end the line, or the text, inside the name.
bool FitsOnOneLine(std::string_view name);

// A name on Linux has at most this many bytes.
inline constexpr std::size_t LongestName = 255;

// The key under which a line lists a name shorter than 12 characters: its first 12 characters, when they can be
// such a name's EntryName (they end with a space); otherwise empty.
std::string_view ShortNameKey(std::string_view line);

// The lengths of the beginnings of line that list a name of 12 characters or more: a beginning of at least 12
// characters that the line's end, a space or a tab follows.
void LongNameLengths(std::string_view line, std::vector<std::size_t>& lengths);
