// Counts characters the way the name field and the "?" wildcard do.
#include "index/Characters.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "system/Machine.h"

namespace {

bool Continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return c >= low && c <= high;
}

// Bytes below 0x80 are each a character of their own: the common all-ASCII name needs no decoding, and is passed
// eight bytes at a time.
std::size_t AsciiPrefix(std::string_view text) {
  constexpr std::uint64_t Highs = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    const std::uint64_t high = LoadLittleEndian64(text.data() + i) & Highs;
    if (high != 0) return i + std::size_t(std::countr_zero(high) / 8);
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t CharacterLength(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char lead = p[0];
  // The well-formed sequences of Unicode's table 3-7: no overlong forms, no surrogates, nothing past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return n >= 2 && Continuation(p[1]) ? 2 : 1;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return n >= 3 && Continuation(p[1], low, high) && Continuation(p[2]) ? 3 : 1;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return n >= 4 && Continuation(p[1], low, high) && Continuation(p[2]) && Continuation(p[3]) ? 4 : 1;
  }
  return 1;
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = AsciiPrefix(text);
  for (std::size_t i = count; i < text.size(); i += CharacterLength(text.substr(i))) ++count;
  return count;
}

std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  std::size_t i = std::min(AsciiPrefix(text.substr(0, count)), count);
  for (count -= i; i < text.size() && count > 0; --count) i += CharacterLength(text.substr(i));
  return text.substr(0, i);
}
