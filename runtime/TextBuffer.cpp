// The block of a TextBuffer: one allocation, grown in place where the system can (realloc moves pages, not bytes).
#include "runtime/TextBuffer.h"

#include <cstdlib>
#include <cstring>

#include "runtime/Machine.h"
#include "runtime/RunError.h"

// Keeps text in one malloc block that is TextSlack bytes longer than capacity says, with zeros in
// the TextSlack bytes after the text. AppendText grows the block through ReserveText, and
// ShrinkText gives room back. Growing, shrinking or appending may move the block, so pointers into
// data do not outlive those calls.
TextBuffer::~TextBuffer() { std::free(data); }

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : data(other.data), size(other.size), capacity(other.capacity), cut(other.cut) {
  other.data = nullptr;
  other.size = other.capacity = 0;
}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  // Moving onto itself would otherwise free the block that it keeps.
  if (this != &other) {
    std::free(data);
    data = other.data, size = other.size, capacity = other.capacity, cut = other.cut;
    other.data = nullptr;
    other.size = other.capacity = 0;
  }
  return *this;
}

void ReserveText(TextBuffer& text, std::size_t capacity) {
  // With no block yet, even a capacity of 0 allocates, so the slack exists.
  if (capacity <= text.capacity && text.data != nullptr) return;
  void* grown = std::realloc(text.data, capacity + TextSlack);
  if (grown == nullptr) OutOfMemory();
  text.data = static_cast<char*>(grown);
  text.capacity = capacity;
  AdviseLargePages(text.data, capacity + TextSlack);
  std::memset(text.data + text.size, 0, TextSlack);
}

void ShrinkText(TextBuffer& text, std::size_t capacity) {
  if (capacity < text.size) capacity = text.size;
  if (text.data == nullptr || capacity >= text.capacity) return;
  // A smaller block: realloc keeps its start, or moves the text, and never fails for want of memory to give back.
  void* smaller = std::realloc(text.data, capacity + TextSlack);
  // After a failed realloc the old block is still valid, so the larger capacity stays.
  if (smaller == nullptr) return;
  text.data = static_cast<char*>(smaller);
  text.capacity = capacity;
  std::memset(text.data + text.size, 0, TextSlack);
}

void AppendText(TextBuffer& text, std::string_view bytes) {
  if (text.data == nullptr || text.size + bytes.size() > text.capacity) {
    // Doubling keeps repeated appends cheap: a full 3 MiB buffer given 10 bytes grows to 6 MiB,
    // but given 5 MiB it grows to exactly 8 MiB.
    const std::size_t doubled = text.capacity < (std::size_t(1) << 20) ? (std::size_t(1) << 20) : 2 * text.capacity;
    ReserveText(text, text.size + bytes.size() > doubled ? text.size + bytes.size() : doubled);
  }
  if (!bytes.empty()) std::memcpy(text.data + text.size, bytes.data(), bytes.size());
  text.size += bytes.size();
  std::memset(text.data + text.size, 0, TextSlack);
}

void ReleaseText(TextBuffer& text) {
  std::free(text.data);
  text.data = nullptr;
  text.size = text.capacity = 0;
  text.cut = false;
}
