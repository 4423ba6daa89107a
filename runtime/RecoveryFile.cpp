// Recovery files: the trailer's form, the checksum of the text, and the copy of the text into the index.
#include "runtime/RecoveryFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "system/Machine.h"
#include "system/System.h"

namespace {

constexpr char Magic[8] = {'T', 'V', 'X', 'R', 'C', 'V', 'R', '1'};
constexpr std::uint64_t Multiplier = 0x9E3779B97F4A7C15ull;

// For a fixed word the step is reversible, since the multiplier is odd and the shifted xor can be
// undone, so two sums that differ stay different until their words differ too.
std::uint64_t Mix(std::uint64_t sum, std::uint64_t word) {
  sum = (sum ^ word) * Multiplier;
  return sum ^ (sum >> 29);
}

// Eight bytes at a time, the tail with its length: not for secrets, for a text that a crash cut or mixed.
std::uint64_t SumOf(std::uint64_t sum, const char* bytes, std::size_t size) {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) sum = Mix(sum, LoadLittleEndian64(bytes + i));
  // At most 7 bytes are left, so the top byte of the word is free for their number. With 20 bytes,
  // two words are mixed, then the last 4 bytes with 4 in the top byte; a tail of zeros thus still
  // counts.
  if (i < size) {
    char tail[8] = {};
    std::memcpy(tail, bytes + i, size - i);
    sum = Mix(sum, LoadLittleEndian64(tail) ^ (std::uint64_t(size - i) << 56));
  }
  return sum;
}

// Lowest byte first whatever the machine's own order, to match Get.
void Put(char* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = char(value >> (8 * i));
}

std::uint64_t Get(const char* at) { return LoadLittleEndian64(at); }

// Fills [0, size) of buffer from offset, or as much as the file has; -1 with errno on failure.
ssize_t ReadFully(int handle, char* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = System::ReadAt(handle, buffer + got, size - got, off_t(offset + got));
    if (n < 0) return -1;
    // The end of the file is no error here: callers compare the result with what they asked for.
    if (n == 0) break;
    got += std::size_t(n);
  }
  return ssize_t(got);
}

}  // namespace

int ChecksumOf(int handle, std::uint64_t length, CopyBuffer buffer, std::uint64_t& sum) {
  // The length is the seed, so an empty text sums to 0.
  sum = length;
  for (std::uint64_t at = 0; at < length;) {
    // Each piece but the last fills the buffer. As its size is a multiple of 8, only the last
    // piece can have a tail, and the sum does not depend on the buffer's size. A size of 0 would
    // never advance.
    const std::size_t want = length - at < buffer.size ? std::size_t(length - at) : buffer.size;
    const ssize_t n = ReadFully(handle, buffer.data, want, at);
    if (n < 0) return errno;
    if (std::size_t(n) < want) return EIO;
    sum = SumOf(sum, buffer.data, want);
    at += want;
  }
  return 0;
}

int WriteTrailer(int handle, const RecoveryTrailer& trailer) {
  char bytes[RecoveryTrailerSize];
  std::memcpy(bytes, Magic, sizeof Magic);
  Put(bytes + 8, trailer.index.device);
  Put(bytes + 16, trailer.index.inode);
  Put(bytes + 24, trailer.oldLength);
  Put(bytes + 32, trailer.newLength);
  Put(bytes + 40, trailer.mode);
  Put(bytes + 48, trailer.textSum);
  // Comes last, since it covers the 56 bytes before it: seven whole words, no tail.
  Put(bytes + 56, SumOf(0, bytes, 56));
  std::size_t done = 0;
  while (done < sizeof bytes) {
    const ssize_t n = System::WriteAt(handle, bytes + done, sizeof bytes - done, off_t(trailer.newLength + done));
    if (n <= 0) return n == 0 ? ENOSPC : errno;
    done += std::size_t(n);
  }
  return 0;
}

bool ReadRecovery(int handle, RecoveryTrailer& trailer, CopyBuffer buffer) {
  struct stat info;
  if (System::Status(handle, info) != 0 || info.st_size < off_t(RecoveryTrailerSize)) return false;
  // The trailer is found from the file's end: in a file of 1064 bytes it starts at 1000, and its
  // newLength must then be 1000 too.
  const std::uint64_t length = std::uint64_t(info.st_size) - RecoveryTrailerSize;
  char bytes[RecoveryTrailerSize];
  if (ReadFully(handle, bytes, sizeof bytes, length) != ssize_t(sizeof bytes)) return false;
  if (std::memcmp(bytes, Magic, sizeof Magic) != 0 || Get(bytes + 56) != SumOf(0, bytes, 56)) return false;
  // From here trailer is overwritten, even if the text then fails its check.
  trailer.index = FileIdentity{Get(bytes + 8), Get(bytes + 16)};
  trailer.oldLength = Get(bytes + 24);
  trailer.newLength = Get(bytes + 32);
  trailer.mode = std::uint32_t(Get(bytes + 40));
  trailer.textSum = Get(bytes + 48);
  std::uint64_t sum = 0;
  return trailer.newLength == length && ChecksumOf(handle, length, buffer, sum) == 0 && sum == trailer.textSum;
}

int CopyText(int from, int to, std::uint64_t length, CopyBuffer buffer) {
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t want = length - at < buffer.size ? std::size_t(length - at) : buffer.size;
    const ssize_t n = ReadFully(from, buffer.data, want, at);
    if (n < 0) return errno;
    if (std::size_t(n) < want) return EIO;
    for (std::size_t done = 0; done < want;) {
      const ssize_t written = System::WriteAt(to, buffer.data + done, want - done, off_t(at + done));
      if (written <= 0) return written == 0 ? ENOSPC : errno;
      done += std::size_t(written);
    }
    at += want;
  }
  // Cuts what a longer old text leaves behind the new one. It precedes the flush, which then
  // covers the new length too; KeepInPlace removes the recovery file only after both.
  if (System::Truncate(to, off_t(length)) != 0) return errno;
  // A file system that cannot flush a file (EINVAL) has nothing more to make durable.
  if (System::Sync(to) != 0 && errno != EINVAL) return errno;
  return 0;
}
