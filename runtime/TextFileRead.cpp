// Reading TextFiles: CR LF, CR and LF each end a line, the first Ctrl-Z ends the text, and a line has no length limit.
#include <bit>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/ErrorNumbers.h"
#include "runtime/PendingError.h"
#include "runtime/TextFileInternal.h"

namespace {

constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr char ControlZ = 0x1A;

// The first CR, LF or Ctrl-Z in [p, p + n), or n, a word at a time.
std::size_t FindLineEndInWords(const char* p, std::size_t n) {
  constexpr std::uint64_t Ones = 0x0101010101010101ull;
  constexpr std::uint64_t Highs = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= n && std::endian::native == std::endian::little; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    const std::uint64_t cr = word ^ (Ones * 0x0D), lf = word ^ (Ones * 0x0A), z = word ^ (Ones * 0x1A);
    const std::uint64_t hit = (((cr - Ones) & ~cr) | ((lf - Ones) & ~lf) | ((z - Ones) & ~z)) & Highs;
    // The lowest marked byte is exact (only bytes above a match can be marked falsely), and the load is
    // little-endian: it is the first match, with no byte loop whose exit the processor cannot predict.
    if (hit != 0) return i + std::size_t(__builtin_ctzll(hit) / 8);
  }
  for (; i < n; ++i) {
    const char c = p[i];
    if (c == CarriageReturn || c == LineFeed || c == ControlZ) return i;
  }
  return n;
}

#if defined(__SSE2__)
// Every byte read passes this loop: sixteen bytes at a time where the processor can.
std::size_t FindLineEnd(const char* p, std::size_t n) {
  const __m128i cr = _mm_set1_epi8(CarriageReturn), lf = _mm_set1_epi8(LineFeed), z = _mm_set1_epi8(ControlZ);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)), _mm_cmpeq_epi8(bytes, z));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + std::size_t(__builtin_ctz(unsigned(mask)));
  }
  return i + FindLineEndInWords(p + i, n - i);
}
#else
std::size_t FindLineEnd(const char* p, std::size_t n) { return FindLineEndInWords(p, n); }
#endif

// Refills an exhausted buffer; false at the end of the data or after a failed read, which is recorded.
bool Refill(TextFile& file) {
  if (file.dataEnded) return false;
  const ssize_t n = Retrying([&] { return read(file.handle, file.buffer.data(), file.buffer.size()); });
  file.position = 0;
  file.end = n > 0 ? std::size_t(n) : 0;
  if (n > 0) return true;
  file.dataEnded = true;
  if (n < 0) Fail(file, ErrorNumberFor(errno, Request::Read), "cannot read", "", errno);
  return false;
}

// The slow part of NextByteReady: a refill, or the LF of a CR LF to pass over.
bool NextByteAfterRefill(TextFile& file) {
  for (;;) {
    if (file.position == file.end && !Refill(file)) return false;
    if (!file.skipLineFeed) return true;
    file.skipLineFeed = false;
    if (file.buffer[file.position] == LineFeed) ++file.position;
  }
}

// Makes the next byte available, passing over the LF of a CR LF; false when there is none.
inline bool NextByteReady(TextFile& file) {
  if (file.position < file.end && !file.skipLineFeed) return true;
  return NextByteAfterRefill(file);
}

bool ReadyForReading(TextFile& file) {
  if (PendingError != 0) return false;
  if (file.state != FileState::Reading) {
    Fail(file, ErrorNumber::NotOpenForReading, "cannot read", " (it is not open for reading)");
    return false;
  }
  return true;
}

}  // namespace

bool AtEnd(TextFile& file) {
  if (!ReadyForReading(file)) return true;
  return !NextByteReady(file) || file.buffer[file.position] == ControlZ;
}

void ReadLine(TextFile& file, std::string& line) {
  line.clear();
  if (!ReadyForReading(file)) return;
  while (NextByteReady(file)) {
    const char* start = file.buffer.data() + file.position;
    const std::size_t available = file.end - file.position;
    const std::size_t length = FindLineEnd(start, available);
    line.append(start, length);
    file.position += length;
    if (length == available) continue;
    const char stop = *(start + length);
    if (stop == ControlZ) return;  // stays unread: the text ends here
    ++file.position;
    file.skipLineFeed = stop == CarriageReturn;
    return;
  }
}
