// Fuzz target of MatchesPattern: a pattern and a name from any bytes, and the laws every match must keep.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "directory/NamePattern.h"
#include "index/Characters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes before the first NUL are the pattern, the rest is the name.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = std::min(bytes.find('\0'), bytes.size());
  const std::string_view pattern = bytes.substr(0, split);
  const std::string_view name = split < bytes.size() ? bytes.substr(split + 1) : std::string_view();

  MatchesPattern(pattern, name);  // any pattern against any name ends, without a fault
  if (!MatchesPattern("*", name) || !MatchesPattern("", name) || !MatchesPattern("*.*", name)) std::abort();
  if (name.find_first_of("*?") == std::string_view::npos) {
    if (!MatchesPattern(name, name)) std::abort();
    if (!MatchesPattern("*" + std::string(name), name) || !MatchesPattern(std::string(name) + "*", name)) std::abort();
  }
  // Without wildcards a pattern matches only the name it spells (the empty one matches every name).
  if (!pattern.empty() && pattern.find_first_of("*?") == std::string_view::npos && MatchesPattern(pattern, name) &&
      pattern != name) {
    std::abort();
  }
  // One "?" per character, no more and no less.
  if (!name.empty()) {
    const std::string questions(CharacterCount(name), '?');
    if (!MatchesPattern(questions, name) || MatchesPattern(questions + "?", name)) std::abort();
  }
  return 0;
}
