// The block of a TextBuffer: a mapping of its own, advised for huge pages as a whole and grown with mremap, which
// moves page tables, not bytes (a block of malloc's that is advised in part is split, and then can only be copied);
// or a file's pages mapped where they lie (MappedText.cpp), copied into one of its own where the text must grow.
#include "system/TextBuffer.h"

#include <cstring>
#include <utility>

#include "system/Machine.h"
#include "system/MemoryBudget.h"
#include "system/System.h"

namespace {

std::size_t PagesFor(std::size_t bytes) {
  const std::size_t page = System::PageSize();
  return (bytes + page - 1) / page * page;
}

void Unmap(TextBuffer& text) {
  if (text.data == nullptr) return;
  ForgetMappedText(text);
  System::UnmapMemory(text.data, text.mapped);
}

// A mapped text that must grow or change becomes a copy in a block of its own, of bytes, the text and its slack;
// false, the text still mapped, where the memory cannot be had.
bool Own(TextBuffer& text, std::size_t bytes) {
  char* block = static_cast<char*>(System::MapMemory(bytes));
  if (block == nullptr) return false;
  std::memcpy(block, text.data, text.size);
  const std::size_t size = text.size;
  const bool cut = text.cut;
  const MappedFrom from = text.from;
  ReleaseText(text);
  text.data = block;
  text.size = size;
  text.cut = cut;
  text.mapped = bytes;
  text.from = from;
  return true;
}

// The block made bytes long; nullptr when it cannot be. Only where the system cannot move it is it copied, and only
// when the old and the new block fit the budget together.
char* Grown(TextBuffer& text, std::size_t bytes) {
  if (void* moved = MoveMapping(text.data, text.mapped, bytes); moved != nullptr) {
    return static_cast<char*>(moved);
  }
  if (std::uint64_t(text.mapped) + bytes > MemoryBudget()) return nullptr;
  void* copy = System::MapMemory(bytes);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data, text.size);
  Unmap(text);
  return static_cast<char*>(copy);
}

}  // namespace

TextBuffer::~TextBuffer() { Unmap(*this); }

TextBuffer::TextBuffer(TextBuffer&& other) noexcept { *this = std::move(other); }

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  if (this != &other) {
    Unmap(*this);
    data = other.data, size = other.size, capacity = other.capacity, mapped = other.mapped, cut = other.cut;
    hugePages = other.hugePages;
    memory = other.memory;
    from = other.from;
    other.data = nullptr;
    other.memory = TextMemory::Owned;
    other.from = MappedFrom{};
    other.size = other.capacity = other.mapped = 0;
  }
  return *this;
}

bool ReserveText(TextBuffer& text, std::size_t capacity) {
  if (capacity <= text.capacity && text.data != nullptr && text.memory == TextMemory::Owned) return true;
  const std::size_t bytes = PagesFor(capacity + TextSlack);
  if (text.memory == TextMemory::FileMapping) {
    if (capacity < text.size) capacity = text.size;
    if (!Own(text, bytes > text.mapped ? bytes : text.mapped)) return false;
    if (text.hugePages) AdviseHugePages(text.data, text.mapped);
  } else if (text.data == nullptr || bytes > text.mapped) {
    char* block = text.data == nullptr ? static_cast<char*>(System::MapMemory(bytes)) : Grown(text, bytes);
    if (block == nullptr) return false;
    text.data = block;
    text.mapped = bytes;
    // The whole block, so that it stays one mapping, which mremap can move.
    if (text.hugePages) AdviseHugePages(text.data, text.mapped);
  }
  text.capacity = capacity;
  std::memset(text.data + text.size, 0, TextSlack);
  return true;
}

void ShrinkText(TextBuffer& text, std::size_t capacity) {
  if (capacity < text.size) capacity = text.size;
  if (text.data == nullptr || capacity >= text.capacity || text.memory == TextMemory::FileMapping) return;
  const std::size_t bytes = PagesFor(capacity + TextSlack);
  // A smaller block stays where it is, and gives its tail back; where the system refuses, the block stays whole.
  if (bytes < text.mapped && MoveMapping(text.data, text.mapped, bytes) != nullptr) text.mapped = bytes;
  text.capacity = capacity;
  std::memset(text.data + text.size, 0, TextSlack);
}

void ReleaseText(TextBuffer& text) {
  Unmap(text);
  text.data = nullptr;
  text.size = text.capacity = text.mapped = 0;
  text.cut = false;
  text.memory = TextMemory::Owned;
  text.from = MappedFrom{};
}
