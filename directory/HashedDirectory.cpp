// Hashed ext4 directories: detection at run time and the rule of positions of one range.
#include "directory/HashedDirectory.h"

#include <cerrno>
#include <sys/stat.h>

#include "directory/DirectoryRecords.h"
#include "system/System.h"

namespace {

constexpr std::uint64_t Ext4Magic = 0xEF53;
// The inode flags (FS_IOC_GETFLAGS): the hash index, and what makes its names or their storage another matter
// (inline data, encryption, case folding), where the sequential scan stays.
constexpr unsigned IndexFlag = 0x1000, InlineDataFlag = 0x10000000, EncryptedFlag = 0x800, CaseFoldFlag = 0x40000000;
// Below about sixteen blocks a directory is read sooner than several readers can start.
constexpr std::uint64_t LeastBytes = 16 * 4096;

// A read with room for no record: the system moves the handle's reading to the first entry at or after its offset,
// which becomes that entry's position, and gives EINVAL, keeping the entry for the next read; none says that the
// directory ends there.
RangeTrouble ReadToFirstEntry(int handle, bool& none) {
  char tiny[8];
  const ssize_t n = System::ReadDirectory(handle, tiny, sizeof tiny);
  none = n == 0;
  if (n < 0 && errno != EINVAL) return RangeTrouble::Failed;
  return n > 0 ? RangeTrouble::Anomaly : RangeTrouble::None;
}

// A read that stops within a run of entries of one position leaves the system's reading of the handle after some
// of them; and a seek to where a handle already is leaves that reading as it was, so that a range starting at that
// position would not get those entries. A handle that will seek next is read elsewhere then, at the start, where
// the reading holds whole runs only.
RangeTrouble LeaveRun(int handle) {
  if (System::SeekTo(handle, 0) != 0) return RangeTrouble::Failed;
  bool none;
  return ReadToFirstEntry(handle, none);
}

}  // namespace

bool IsHashedDirectory(int directory, std::uint64_t& bytes) {
  std::uint64_t type = 0;
  if (System::FileSystemType(directory, type) != 0 || type != Ext4Magic) return false;
  if (!StillHashed(directory)) return false;
  struct stat info;
  if (System::Status(directory, info) != 0 || std::uint64_t(info.st_size) < LeastBytes) return false;
  bytes = std::uint64_t(info.st_size);
  return true;
}

bool ReadsHashPositions(int handle) {
  // Only a hashed directory read with 64-bit positions ends at this position: a linear one ends at its size,
  // 32-bit positions at 0x7fffffff. A directory of one block passes too, but has no index flag.
  const off_t end = System::SeekToEnd(handle);
  return end >= 0 && std::uint64_t(end) == EndOfHashedDirectory;
}

bool StillHashed(int directory) {
  unsigned flags = 0;
  if (System::InodeFlags(directory, flags) != 0) return false;
  return (flags & IndexFlag) != 0 && (flags & (InlineDataFlag | EncryptedFlag | CaseFoldFlag)) == 0;
}

RangeTrouble StartRange(RangeReader& reader, int handle, std::uint64_t from, std::uint64_t to) {
  reader.handle = handle;
  reader.to = to;
  reader.ended = false;
  reader.runBytes = 0;
  const off_t at = System::SeekTo(handle, off_t(from));
  if (at < 0) return RangeTrouble::Failed;
  if (std::uint64_t(at) != from) return RangeTrouble::Anomaly;
  bool none = false;
  const RangeTrouble probed = ReadToFirstEntry(handle, none);
  if (probed != RangeTrouble::None) return probed;
  const off_t first = System::Position(handle);
  if (first < 0) return RangeTrouble::Failed;
  if (std::uint64_t(first) < from || std::uint64_t(first) > EndOfHashedDirectory) return RangeTrouble::Anomaly;
  reader.position = none ? EndOfHashedDirectory : std::uint64_t(first);
  reader.ended = reader.position >= to;
  return RangeTrouble::None;
}

RangeTrouble ReadRange(RangeReader& reader, char* buffer, std::size_t size, std::size_t& kept) {
  kept = 0;
  if (reader.ended) return RangeTrouble::None;
  const ssize_t n = System::ReadDirectory(reader.handle, buffer, size);
  if (n < 0) return RangeTrouble::Failed;
  if (n == 0) {
    // The directory ended before the range did: its last entries went away meanwhile.
    reader.ended = true;
    reader.runBytes = 0;
    return RangeTrouble::None;
  }
  std::uint64_t own = reader.position;  // a record's own position is where the one before it pointed
  bool keeping = true, withinRun = false;
  for (std::size_t offset = 0; offset < std::size_t(n);) {
    const std::uint64_t next = NextPosition(buffer + offset);  // the position of the record after this one
    const std::size_t length = RecordLength(buffer + offset);
    if (length == 0 || offset + length > std::size_t(n)) return RangeTrouble::Anomaly;
    keeping = keeping && own < reader.to;
    if (keeping) {
      // Equal positions are entries of one hash; a position that goes back, or past the end, is no hash order.
      if (next < own || next > EndOfHashedDirectory) return RangeTrouble::Anomaly;
      kept = offset + length;
      reader.position = next;
      reader.runBytes = next == own ? reader.runBytes + length : 0;
    }
    withinRun = next == own;
    own = next;
    offset += length;
  }
  reader.ended = reader.position >= reader.to;
  return reader.ended && withinRun ? LeaveRun(reader.handle) : RangeTrouble::None;
}
