// TextBuffer: one block of memory that a whole text is read into, with zero bytes readable after its end.
#pragma once

#include <cstddef>
#include <string_view>

// A word may be loaded at any place of the text without a check of its end.
inline constexpr std::size_t TextSlack = 16;

struct TextBuffer {
  char* data = nullptr;
  std::size_t size = 0;      // bytes of text
  std::size_t capacity = 0;  // bytes that size may grow to before the block grows, the slack not counted
  std::size_t mapped = 0;    // bytes of the block: capacity and the slack, in whole pages
  bool cut = false;          // a Ctrl-Z ended the text before the data ended
  // The block is advised for huge pages: a text sorted, which is looked at anywhere, gains from them; a text read
  // through once gains nothing, and where a virtual machine's host backs its memory only once it is touched (a
  // balloon device that reports free blocks of 2 MB and more to it), a fresh huge page costs up to 27 ms to touch
  // (an update of a million names: 71 to 80 ms without them, 59 to 175 with them).
  bool hugePages = true;

  TextBuffer() = default;
  ~TextBuffer();
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  TextBuffer(TextBuffer&& other) noexcept;
  TextBuffer& operator=(TextBuffer&& other) noexcept;
};

// Makes room for at least capacity bytes of text; memory that cannot be had is the out-of-memory stop. The block
// grows where it is or moves by its page tables: however large, growing it takes no time and never holds the text
// twice.
void ReserveText(TextBuffer& text, std::size_t capacity);
// Gives back the memory beyond capacity bytes (never fewer than the text holds).
void ShrinkText(TextBuffer& text, std::size_t capacity);
void AppendText(TextBuffer& text, std::string_view bytes);
void ReleaseText(TextBuffer& text);
