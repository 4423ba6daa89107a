// The machine's tricks in one place, each beside its portable twin: loads in a fixed byte order, the line-end
// search and the search for a word after a blank with and without SSE2, fetching ahead, huge pages and mappings moved
// by their page tables, and the distance between what threads write.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// What one thread writes often lies this far from what another writes: two cache lines, for processors fetch them
// in pairs. Where two threads write one line, each write waits for the line to come back from the other, and many
// threads together can be slower than one.
inline constexpr std::size_t ApartBytes = 128;

// Eight bytes from p with the byte at the lowest address most significant: comparing two such numbers orders
// their bytes as memcmp does, on either byte order.
inline std::uint64_t LoadBigEndian64(const void* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// Eight bytes from p with the byte at the lowest address least significant: the lowest set bit of a mask built
// from such a number marks the first byte in memory, on either byte order.
inline std::uint64_t LoadLittleEndian64(const void* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The index of the first byte in [p, p + n) that is a, b or c, or n when there is none. Every byte that is read
// passes this search, so it goes sixteen bytes at a time where the processor can (FindAnyOf3Wide), otherwise a
// word at a time (FindAnyOf3Words); FindAnyOf3Bytes is the plain loop both must agree with.
std::size_t FindAnyOf3Bytes(const char* p, std::size_t n, char a, char b, char c);
std::size_t FindAnyOf3Words(const char* p, std::size_t n, char a, char b, char c);
#if defined(__SSE2__)
std::size_t FindAnyOf3Wide(const char* p, std::size_t n, char a, char b, char c);
#else
inline std::size_t FindAnyOf3Wide(const char* p, std::size_t n, char a, char b, char c) {
  return FindAnyOf3Words(p, n, a, b, c);
}
#endif

// The index of the first byte in [p + 1, p + n) that begins a word after a blank (neither a space, a tab, a CR nor
// an LF, with a space or a tab before it), or n when there is none: a line can hold a description only where it
// holds one, and most lines of an index hold none. Sixteen bytes at a time where the processor can;
// FindWordAfterBlankBytes is the plain loop it must agree with.
std::size_t FindWordAfterBlankBytes(const char* p, std::size_t n);
#if defined(__SSE2__)
std::size_t FindWordAfterBlank(const char* p, std::size_t n);
#else
inline std::size_t FindWordAfterBlank(const char* p, std::size_t n) { return FindWordAfterBlankBytes(p, n); }
#endif

// Asks the processor to fetch the line at p into the caches ahead of its use; only a hint.
#if defined(__GNUC__)
inline void Prefetch(const void* p) { __builtin_prefetch(p); }
#else
inline void Prefetch(const void*) {}
#endif

// Advice that [start, start + length), whole pages, is worth transparent huge pages; nothing where the system has
// none (MADV_HUGEPAGE).
void AdviseHugePages(void* start, std::size_t length);
// Moves a mapping of bytes to one of newBytes by its page tables (mremap), growing or shrinking it; nullptr where
// the system cannot (then the caller copies), with errno set.
void* MoveMapping(void* block, std::size_t bytes, std::size_t newBytes);

// Asks for transparent huge pages over the whole 2 MB pages inside [memory, memory + bytes), where the system gives
// them on request: one page fault then fills 2 MB instead of 4 KB, and a lookup anywhere in a large table costs a
// cache miss but no TLB miss. Only advice.
void AdviseLargePages(void* memory, std::size_t bytes);
