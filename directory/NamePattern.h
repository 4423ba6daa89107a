// Name patterns: "*" matches any run of characters, "?" one character, every other byte itself; a character is a
// well-formed UTF-8 sequence or any other single byte.
#pragma once

#include <string_view>

// A pattern ending in ".*" also matches a name without a dot that the part before ".*" matches;
// the empty pattern matches every name.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Whether pattern matches every name, so that a scan need not look at names: only stars, with or without ".*"
// after them, or nothing at all. ".*" alone is no such pattern: it matches the names that begin with a dot.
bool MatchesEveryName(std::string_view pattern);
