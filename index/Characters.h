// Characters in names: a well-formed UTF-8 sequence counts as one character, any other byte as one.
#pragma once

#include <cstddef>
#include <string_view>

// The length in bytes of the character that begins text (1 to 4); text must not be empty.
std::size_t CharacterLength(std::string_view text);

// The number of characters in text.
std::size_t CharacterCount(std::string_view text);

// The first count characters of text (all of it when it has fewer).
std::string_view FirstCharacters(std::string_view text, std::size_t count);
