// The order of lines and names: unsigned bytes, the shorter string first when one begins the other; no locale.
#pragma once

#include <cstring>
#include <string_view>

inline int Compare(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  const int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (bytes != 0) return bytes;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
