// TextBuffer: one block of memory that holds a whole text, read into it or mapped, with bytes readable after its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/FileIdentity.h"

// A word may be loaded at any place of the text without a check of its end.
inline constexpr std::size_t TextSlack = 16;

// Where a text's bytes are: in a block of its own, or in the page cache, the pages of the file it was read from mapped
// where they lie (no copy, no fresh memory), read-only, over a block one page longer whose zero bytes follow the text.
enum class TextMemory : unsigned char { Owned, FileMapping };

// What a mapped text was taken from, to tell at the end whether another program changed the file under it.
struct MappedFrom {
  bool mapped = false;  // the text was mapped (and is still, unless it grew into a copy of its own)
  FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t changeSeconds = 0;  // the file's change time (st_ctim), which any write or cut moves
  std::int64_t changeNanoseconds = 0;
};

struct TextBuffer {
  char* data = nullptr;
  std::size_t size = 0;      // bytes of text
  std::size_t capacity = 0;  // bytes that size may grow to before the block grows, the slack not counted
  std::size_t mapped = 0;    // bytes of the block: capacity and the slack, in whole pages
  bool cut = false;          // a Ctrl-Z ended the text before the data ended
  // The block is advised for huge pages: a text sorted, which is looked at anywhere, gains from them; a text read
  // through once gains nothing, and where a virtual machine's host backs its memory only once it is touched (a
  // balloon device that reports free blocks of 2 MB and more to it), a fresh huge page costs the host's filling of
  // it at the first touch, many times what the reading of it saves.
  bool hugePages = true;
  TextMemory memory = TextMemory::Owned;
  MappedFrom from;  // for a FileMapping

  TextBuffer() = default;
  ~TextBuffer();
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  TextBuffer(TextBuffer&& other) noexcept;
  TextBuffer& operator=(TextBuffer&& other) noexcept;
};

// Makes room for at least capacity bytes of text; false, the text as it was, where the memory cannot be had: the
// caller stops there, so that the report names the place that asked. The block grows where it is or moves by its
// page tables: however large, growing it takes no time and never holds the text twice.
[[nodiscard]] bool ReserveText(TextBuffer& text, std::size_t capacity);
// Gives back the memory beyond capacity bytes (never fewer than the text holds).
void ShrinkText(TextBuffer& text, std::size_t capacity);
void ReleaseText(TextBuffer& text);

// Makes text the first bytes of the regular file open on handle, which info describes, mapped where they lie (a
// TextMemory::FileMapping); false, with errno set and text as it was, where the system cannot map it. One text at a
// time is mapped. Growing a mapped text (ReserveText) copies it into a block of its own first.
bool MapText(TextBuffer& text, int handle, const MappedFrom& from, std::size_t bytes);
// The file that info describes, as a mapped text records it.
MappedFrom MappedFromOf(const struct stat& info);
// Whether a mapped text met the end of its file, which another program shortened while it was mapped: the system
// would kill the process for it (SIGBUS), and instead the pages past that end read as zero bytes from then on. Still
// told once the text has become a copy of its own, which may hold those zero bytes.
bool TextLostPages(const TextBuffer& text);
// The handler's record of a mapped text goes before its pages do (ReleaseText's part).
void ForgetMappedText(const TextBuffer& text);
