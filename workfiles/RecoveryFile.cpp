// Recovery files: the trailer's form, the sums of the texts, the check of the index against them, and the copy.
#include "workfiles/RecoveryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system/Machine.h"
#include "system/System.h"

namespace {

constexpr char Magic[8] = {'T', 'V', 'X', 'R', 'C', 'V', 'R', '2'};
constexpr char EarlierMagic[8] = {'T', 'V', 'X', 'R', 'C', 'V', 'R', '1'};
constexpr std::size_t EarlierTrailerSize = 64;
constexpr std::uint64_t Multiplier = 0x9E3779B97F4A7C15ull;
// The unit of the check: a copy from front to back leaves each page the old text's or the new one's.
constexpr std::uint64_t PageBytes = 4096;

std::uint64_t Mix(std::uint64_t sum, std::uint64_t word) {
  sum = (sum ^ word) * Multiplier;
  return sum ^ (sum >> 29);
}

// Eight bytes at a time, the tail with its length: not for secrets, for a text that a crash cut or mixed.
std::uint64_t SumOf(std::uint64_t sum, const char* bytes, std::size_t size) {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) sum = Mix(sum, LoadLittleEndian64(bytes + i));
  if (i < size) {
    char tail[8] = {};
    std::memcpy(tail, bytes + i, size - i);
    sum = Mix(sum, LoadLittleEndian64(tail) ^ (std::uint64_t(size - i) << 56));
  }
  return sum;
}

void Put(char* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = char(value >> (8 * i));
}

std::uint64_t Get(const char* at) { return LoadLittleEndian64(at); }

// Fills [0, size) of buffer from offset, where anything less than size is a failure: 0, or the errno (EIO for a
// file that ends too soon).
int ReadAll(int handle, char* buffer, std::size_t size, std::uint64_t offset) {
  const ssize_t n = System::ReadAllAt(handle, buffer, size, off_t(offset));
  if (n < 0) return errno;
  return std::size_t(n) == size ? 0 : EIO;
}

int WriteAll(int handle, const char* bytes, std::size_t size, std::uint64_t offset) {
  return System::WriteAllAt(handle, bytes, size, off_t(offset)) == 0 ? 0 : errno;
}

// The end of the piece of a text that begins at at: the next page boundary, or a cut before it (where the old
// text, the new one or the file ends).
std::uint64_t PieceEnd(std::uint64_t at, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t end = (at / PageBytes + 1) * PageBytes;
  for (const std::uint64_t cut : {a, b, c}) {
    if (cut > at && cut < end) end = cut;
  }
  return end;
}

// How many pieces the old text has: its pages, one of them cut where a shorter new text ends.
std::uint64_t OldPieces(std::uint64_t oldLength, std::uint64_t newLength) {
  const bool cut = newLength > 0 && newLength < oldLength && newLength % PageBytes != 0;
  return (oldLength + PageBytes - 1) / PageBytes + (cut ? 1 : 0);
}

Failure CannotSeal(int e) { return SystemFailed(e, Request::Write, "cannot write the recovery file of"); }

// The sum of the first length bytes of handle: 0, or the errno.
int TextSum(int handle, std::uint64_t length, CopyBuffer buffer, std::uint64_t& sum) {
  sum = length;
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(length - at, buffer.size));
    if (const int e = ReadAll(handle, buffer.data, want, at); e != 0) return e;
    sum = SumOf(sum, buffer.data, want);
    at += want;
  }
  return 0;
}

}  // namespace

FileOrigin OriginOf(int handle) {
  FileOrigin origin;
  origin.birthKnown = System::BirthTime(handle, origin.birthSeconds, origin.birthNanoseconds) == 0;
  origin.generationKnown = System::InodeGeneration(handle, origin.generation) == 0;
  return origin;
}

Failure SealRecovery(int handle, int old, RecoveryTrailer& trailer, CopyBuffer buffer) {
  const std::uint64_t oldLength = trailer.oldLength, newLength = trailer.newLength;
  if (const int e = TextSum(handle, newLength, buffer, trailer.textSum); e != 0) return CannotSeal(e);
  std::vector<char> sums(OldPieces(oldLength, newLength) * 8);
  std::size_t piece = 0;
  for (std::uint64_t at = 0; at < oldLength;) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(oldLength - at, buffer.size));
    if (const int e = ReadAll(old, buffer.data, want, at); e != 0) return CannotSeal(e);
    for (std::uint64_t from = at; from < at + want;) {
      const std::uint64_t to = PieceEnd(from, oldLength, newLength, oldLength);
      Put(sums.data() + 8 * piece++, SumOf(to - from, buffer.data + (from - at), std::size_t(to - from)));
      from = to;
    }
    at += want;
  }
  trailer.oldSumsSum = SumOf(sums.size(), sums.data(), sums.size());
  char bytes[RecoveryTrailerSize] = {};
  std::memcpy(bytes, Magic, sizeof Magic);
  Put(bytes + 8, trailer.index.device);
  Put(bytes + 16, trailer.index.inode);
  Put(bytes + 24, std::uint64_t(trailer.origin.birthSeconds));
  Put(bytes + 32, trailer.origin.birthNanoseconds | std::uint64_t(trailer.origin.birthKnown) << 32 |
                      std::uint64_t(trailer.origin.generationKnown) << 33);
  Put(bytes + 40, trailer.origin.generation);
  Put(bytes + 48, oldLength);
  Put(bytes + 56, newLength);
  Put(bytes + 64, trailer.textSum);
  Put(bytes + 72, trailer.oldSumsSum);
  Put(bytes + RecoveryTrailerSize - 8, SumOf(0, bytes, RecoveryTrailerSize - 8));
  if (const int e = WriteAll(handle, sums.data(), sums.size(), newLength); e != 0) return CannotSeal(e);
  if (const int e = WriteAll(handle, bytes, sizeof bytes, newLength + sums.size()); e != 0) return CannotSeal(e);
  return {};
}

bool ReadTrailer(int handle, std::uint64_t size, RecoveryTrailer& trailer) {
  if (size < RecoveryTrailerSize) return false;
  char bytes[RecoveryTrailerSize];
  if (ReadAll(handle, bytes, sizeof bytes, size - RecoveryTrailerSize) != 0) return false;
  if (std::memcmp(bytes, Magic, sizeof Magic) != 0) return false;
  if (Get(bytes + RecoveryTrailerSize - 8) != SumOf(0, bytes, RecoveryTrailerSize - 8)) return false;
  trailer.index = FileIdentity{Get(bytes + 8), Get(bytes + 16)};
  trailer.origin.birthSeconds = std::int64_t(Get(bytes + 24));
  const std::uint64_t flags = Get(bytes + 32);
  trailer.origin.birthNanoseconds = std::uint32_t(flags);
  trailer.origin.birthKnown = (flags >> 32 & 1) != 0;
  trailer.origin.generationKnown = (flags >> 33 & 1) != 0;
  trailer.origin.generation = std::uint32_t(Get(bytes + 40));
  trailer.oldLength = Get(bytes + 48);
  trailer.newLength = Get(bytes + 56);
  trailer.textSum = Get(bytes + 64);
  trailer.oldSumsSum = Get(bytes + 72);
  // The old text's sums are eight bytes a page: checked so, a length that the file could not hold is refused
  // before it is multiplied.
  const std::uint64_t room = size - RecoveryTrailerSize;
  if (trailer.newLength > room || trailer.oldLength / PageBytes > room / 8) return false;
  return room == trailer.newLength + 8 * OldPieces(trailer.oldLength, trailer.newLength);
}

bool ReadEarlierTrailer(int handle, std::uint64_t size, FileIdentity& index) {
  if (size < EarlierTrailerSize) return false;
  char bytes[EarlierTrailerSize];
  if (ReadAll(handle, bytes, sizeof bytes, size - EarlierTrailerSize) != 0) return false;
  if (std::memcmp(bytes, EarlierMagic, sizeof EarlierMagic) != 0) return false;
  if (Get(bytes + EarlierTrailerSize - 8) != SumOf(0, bytes, EarlierTrailerSize - 8)) return false;
  index = FileIdentity{Get(bytes + 8), Get(bytes + 16)};
  return true;
}

Failure CheckRecovery(int handle, const RecoveryTrailer& trailer, std::vector<std::uint64_t>& oldSums,
                      CopyBuffer buffer, bool& whole) {
  whole = false;
  std::vector<char> sums(8 * OldPieces(trailer.oldLength, trailer.newLength));
  if (const int e = ReadAll(handle, sums.data(), sums.size(), trailer.newLength); e != 0) return CannotLook(e);
  if (SumOf(sums.size(), sums.data(), sums.size()) != trailer.oldSumsSum) return {};
  oldSums.resize(sums.size() / 8);
  for (std::size_t i = 0; i < oldSums.size(); ++i) oldSums[i] = Get(sums.data() + 8 * i);
  std::uint64_t sum = 0;
  if (const int e = TextSum(handle, trailer.newLength, buffer, sum); e != 0) return CannotLook(e);
  whole = sum == trailer.textSum;
  return {};
}

Failure FitsRecovery(int index, std::uint64_t length, int recovery, const RecoveryTrailer& trailer,
                     const std::vector<std::uint64_t>& oldSums, CopyBuffer buffer, bool& fits, bool& done) {
  const std::uint64_t oldLength = trailer.oldLength, newLength = trailer.newLength;
  fits = done = false;
  bool allNew = length == newLength;
  if (length < std::min(oldLength, newLength) || length > std::max(oldLength, newLength)) return {};
  // Half of the buffer for the index, half for the new text beside it.
  const std::size_t half = buffer.size / 2;
  char* const now = buffer.data;
  char* const wanted = buffer.data + half;
  std::size_t piece = 0;
  std::uint64_t oldFrom = 0, oldTo = PieceEnd(0, oldLength, newLength, oldLength);
  for (std::uint64_t at = 0; at < length; at += half) {
    const std::size_t size = std::size_t(std::min<std::uint64_t>(half, length - at));
    if (const int e = ReadAll(index, now, size, at); e != 0) return CannotLook(e);
    const std::size_t fromNew = newLength > at ? std::size_t(std::min<std::uint64_t>(size, newLength - at)) : 0;
    if (const int e = ReadAll(recovery, wanted, fromNew, at); e != 0) return CannotLook(e);
    for (std::uint64_t from = at; from < at + size;) {
      const std::uint64_t to = PieceEnd(from, oldLength, newLength, length);
      const std::size_t offset = std::size_t(from - at), bytes = std::size_t(to - from);
      const bool isNew = to <= newLength && std::memcmp(now + offset, wanted + offset, bytes) == 0;
      while (oldTo <= from && oldTo < oldLength) {
        oldFrom = oldTo;
        oldTo = PieceEnd(oldFrom, oldLength, newLength, oldLength);
        ++piece;
      }
      const bool isOld = to <= oldLength && oldFrom == from && oldTo == to && piece < oldSums.size() &&
                         SumOf(bytes, now + offset, bytes) == oldSums[piece];
      // Past the old end, a power cut can leave the new length with pages that the copy had not yet written: zeros.
      const bool unwritten =
          from >= oldLength && std::all_of(now + offset, now + offset + bytes, [](char c) { return c == 0; });
      if (!isNew && !isOld && !unwritten) return {};
      allNew = allNew && isNew;
      from = to;
    }
  }
  fits = true;
  done = allNew;
  return {};
}

Failure CopyText(int from, int to, std::uint64_t length, CopyBuffer buffer, const char* action) {
  const auto failed = [action](int e) { return SystemFailed(e, Request::Write, action); };
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(length - at, buffer.size));
    if (const int e = ReadAll(from, buffer.data, want, at); e != 0) return failed(e);
    if (const int e = WriteAll(to, buffer.data, want, at); e != 0) return failed(e);
    at += want;
  }
  if (System::Truncate(to, off_t(length)) != 0) return failed(errno);
  if (System::Sync(to) != 0) return failed(errno);
  return {};
}
