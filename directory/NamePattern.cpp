// Matching entry names against the name part of a pattern.
#include "directory/NamePattern.h"

#include "index/Characters.h"

namespace {

// Both strings are read as characters, the same way the name field counts them, so that "*" never ends
// inside a UTF-8 sequence and "*??" means "two characters or more". Every step then consumes exactly one
// character of the name, which is what makes the greedy match with a return to the last "*" complete.
bool Matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
      continue;
    }
    const std::size_t nameLength = CharacterLength(name.substr(n));
    if (p < pattern.size()) {
      const std::size_t patternLength = CharacterLength(pattern.substr(p));
      if (pattern[p] == '?' ||
          (patternLength == nameLength && pattern.substr(p, patternLength) == name.substr(n, nameLength))) {
        p += patternLength;
        n += nameLength;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    // The last "*" takes one more character and the rest of the pattern is tried again after it.
    starN += CharacterLength(name.substr(starN));
    n = starN;
    p = starP;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // A pattern that ends in "/" leaves an empty name pattern: the whole directory.
  if (pattern.empty()) return true;
  if (Matches(pattern, name)) return true;
  // As on DOS, "NAME.*" stands for NAME with any extension or none.
  if (pattern.ends_with(".*") && name.find('.') == std::string_view::npos) {
    return Matches(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

bool MatchesEveryName(std::string_view pattern) {
  if (pattern.ends_with(".*")) {
    pattern.remove_suffix(2);
    if (pattern.empty()) return false;
  }
  return pattern.find_first_not_of('*') == std::string_view::npos;
}
