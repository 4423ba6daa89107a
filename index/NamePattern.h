// Name patterns: "*" matches any run of bytes, "?" one character, every other byte itself.
#pragma once

#include <string_view>

// A pattern ending in ".*" also matches a name without a dot that the part before ".*" matches;
// the empty pattern matches every name.
bool MatchesPattern(std::string_view pattern, std::string_view name);
