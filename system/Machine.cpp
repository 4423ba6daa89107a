// The byte searches of Machine.h (SSE2, a word at a time, the plain loop), the huge-page advice and the mappings
// moved by their page tables (mremap).
#include "system/Machine.h"

#include <cerrno>
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::size_t FindAnyOf3Bytes(const char* p, std::size_t n, char a, char b, char c) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == a || p[i] == b || p[i] == c) return i;
  }
  return n;
}

std::size_t FindAnyOf3Words(const char* p, std::size_t n, char a, char b, char c) {
  constexpr std::uint64_t Ones = 0x0101010101010101ull;
  constexpr std::uint64_t Highs = 0x8080808080808080ull;
  // Multiplying by Ones copies the byte into all eight places; without the cast a negative char
  // would be sign-extended and spoil the pattern.
  const std::uint64_t wa = Ones * static_cast<unsigned char>(a), wb = Ones * static_cast<unsigned char>(b),
                      wc = Ones * static_cast<unsigned char>(c);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t word = LoadLittleEndian64(p + i);
    const std::uint64_t xa = word ^ wa, xb = word ^ wb, xc = word ^ wc;
    // A matching byte is zero after the XOR, and only zero bytes, or bytes of 1 that a borrow
    // reaches from below, get their high bit set. With the first match in byte 2, the lowest set
    // bit is 23, and 23 / 8 gives 2.
    const std::uint64_t hit = (((xa - Ones) & ~xa) | ((xb - Ones) & ~xb) | ((xc - Ones) & ~xc)) & Highs;
    // Only bytes above a match can be marked falsely, so the lowest marked byte is exact, and in a little-endian
    // number it is the first in memory: no byte loop whose exit the processor cannot predict.
    if (hit != 0) return i + std::size_t(std::countr_zero(hit) / 8);
  }
  // Fewer than eight bytes are left, and a search without a match returns n - i, so the sum is
  // then n.
  return i + FindAnyOf3Bytes(p + i, n - i, a, b, c);
}

#if defined(__SSE2__)
std::size_t FindAnyOf3Wide(const char* p, std::size_t n, char a, char b, char c) {
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, va), _mm_cmpeq_epi8(bytes, vb)), _mm_cmpeq_epi8(bytes, vc));
    // Bit k of the mask stands for byte k, so the lowest set bit is the first match.
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + std::size_t(std::countr_zero(unsigned(mask)));
  }
  return i + FindAnyOf3Words(p + i, n - i, a, b, c);
}
#endif

std::size_t FindWordAfterBlankBytes(const char* p, std::size_t n) {
  // Starts at 1 because each step looks at the byte before: a word at p[0] is not reported. In "a
  // b" the answer is 3, since p[2] follows a blank but is one itself.
  for (std::size_t i = 1; i < n; ++i) {
    const bool blank = p[i - 1] == ' ' || p[i - 1] == '\t';
    if (blank && p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n') return i;
  }
  return n;
}

#if defined(__SSE2__)
std::size_t FindWordAfterBlank(const char* p, std::size_t n) {
  const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), cr = _mm_set1_epi8('\r'),
                lf = _mm_set1_epi8('\n');
  std::size_t i = 1;
  for (; i + 16 <= n; i += 16) {
    // The same sixteen positions seen one byte earlier, so that each byte lines up with the one
    // before it, across the edges of the blocks too.
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
    const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(before, space), _mm_cmpeq_epi8(before, tab));
    const __m128i notWord = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(at, space), _mm_cmpeq_epi8(at, tab)),
                                         _mm_or_si128(_mm_cmpeq_epi8(at, cr), _mm_cmpeq_epi8(at, lf)));
    // andnot inverts its first operand: a bit is set where a blank comes before and the byte
    // itself can begin a word.
    const int mask = _mm_movemask_epi8(_mm_andnot_si128(notWord, blank));
    if (mask != 0) return i + std::size_t(std::countr_zero(unsigned(mask)));
  }
  if (i >= n) return n;
  // The byte loop never reports its first byte, so it is started one byte early. With n = 20 and i
  // = 17 it gets the 4 bytes from p + 16, and a result of 2 means index 18.
  const std::size_t rest = FindWordAfterBlankBytes(p + i - 1, n - i + 1);
  return rest == n - i + 1 ? n : i - 1 + rest;
}
#endif

void AdviseLargePages(void* memory, std::size_t bytes) {
  constexpr std::uintptr_t Huge = std::uintptr_t(2) << 20;
  // The start is rounded up and the end down, so no page outside the block is advised: 6 MB at
  // address 3 MB give 4 MB to 8 MB. A small block can end up with end below start, and the test
  // keeps the unsigned length from wrapping.
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(memory) + Huge - 1) & ~(Huge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) & ~(Huge - 1);
  if (end > start) AdviseHugePages(reinterpret_cast<void*>(start), end - start);
}

#if defined(MADV_HUGEPAGE)
// The result is ignored because a refusal leaves the memory just as usable.
void AdviseHugePages(void* start, std::size_t length) { madvise(start, length, MADV_HUGEPAGE); }
#else
void AdviseHugePages(void*, std::size_t) {}
#endif

#if defined(MREMAP_MAYMOVE)
void* MoveMapping(void* block, std::size_t bytes, std::size_t newBytes) {
  // The mapping may land at another address, and block must then not be used again; after a
  // failure the old mapping is still in place.
  void* moved = mremap(block, bytes, newBytes, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
}
#else
void* MoveMapping(void*, std::size_t, std::size_t) {
  errno = ENOSYS;
  return nullptr;
}
#endif
