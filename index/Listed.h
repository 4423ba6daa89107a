// Listed: which names an index lists, by update's rule, over two plain sets of keys.
//
// A name shorter than 12 characters is listed when some line's first 12 characters are its EntryName, in the same
// case. A name of 12 characters or more is listed when some line begins with the whole name and ends there or goes
// on with a space or a tab. The two kinds are kept apart, so that a key of one kind never answers for the other.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/NameTree.h"

struct Listed {
  NameTree shortNames;  // name fields that end with a space: only those can be a shorter name's EntryName
  NameTree longNames;   // beginnings of lines that can be a longer name
  // The text of the long keys, which longNames points into: each line's longest such beginning, stored once and
  // shared by its shorter ones.
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t blockUsed = 0;
  std::size_t blockSize = 0;
  std::vector<std::size_t> lengths;  // a line's long keys, while it is listed
  std::string entryName;             // a short name's EntryName, while it is looked up
};

// Takes in the names that one line of the index lists.
void ListLine(Listed& listed, std::string_view line);
// Whether a line taken in lists the entry name, as the directory gives it.
bool Lists(Listed& listed, std::string_view name);
void Release(Listed& listed);

// A name on Linux has at most this many bytes.
inline constexpr std::size_t LongestName = 255;

// The key under which a line lists a name shorter than 12 characters: its first 12 characters, when they can be
// such a name's EntryName (they end with a space); otherwise empty.
std::string_view ShortNameKey(std::string_view line);

// The lengths of the beginnings of line that list a name of 12 characters or more: a beginning of at least 12
// characters, and at most LongestName bytes, that the line's end, a space or a tab follows.
void LongNameLengths(std::string_view line, std::vector<std::size_t>& lengths);
