// A text buffer filled as a reading fills it: the bytes added after what it holds, the zero slack after them.
#pragma once

#include <cstring>
#include <string_view>

#include "system/TextBuffer.h"

// False where the buffer cannot grow to hold them. It grows to twice its room at least, as a reading's buffer does.
[[nodiscard]] inline bool AddText(TextBuffer& text, std::string_view bytes) {
  const std::size_t needed = text.size + bytes.size();
  if ((text.data == nullptr || needed > text.capacity) &&
      !ReserveText(text, needed > 2 * text.capacity ? needed : 2 * text.capacity)) {
    return false;
  }
  if (!bytes.empty()) std::memcpy(text.data + text.size, bytes.data(), bytes.size());
  text.size += bytes.size();
  std::memset(text.data + text.size, 0, TextSlack);
  return true;
}
