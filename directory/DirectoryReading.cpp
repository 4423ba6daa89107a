// Reading a directory: getdents64 on the caller's thread, or the readers of a hashed directory, which hand the
// reading back to the caller's thread where they give up.
#include "directory/DirectoryReading.h"

#include <cerrno>
#include <cstdint>

#include "directory/HashedDirectory.h"
#include "system/System.h"

// Large enough that even a big directory takes few calls; the same buffer serves the whole reading.
constexpr std::size_t BufferBytes = 256 * 1024;

void StartReading(DirectoryReading& reading, int handle) {
  reading.handle = handle;
  reading.readers.reset();
  std::uint64_t bytes = 0;
  if (IsHashedDirectory(handle, bytes)) reading.readers = StartParallelScan(handle, bytes);
}

ssize_t ReadRecords(DirectoryReading& reading, const char*& records, const NameNote*& notes) {
  if (reading.readers != nullptr) {
    std::size_t size = 0;
    std::uint64_t resumeAt = 0;
    switch (NextRecords(*reading.readers, records, size, notes, resumeAt)) {
      case Delivery::Records: return ssize_t(size);
      case Delivery::End: return 0;
      case Delivery::Interrupted: errno = EINTR; return -1;
      case Delivery::Sequential: break;
    }
    // Everything before resumeAt has been delivered in the order of this reading: it goes on from there.
    reading.readers.reset();
    if (System::SeekTo(reading.handle, off_t(resumeAt)) < 0) return -1;
  }
  reading.buffer.resize(BufferBytes);
  records = reading.buffer.data();
  notes = nullptr;
  return System::ReadDirectory(reading.handle, reading.buffer.data(), reading.buffer.size());
}

void StopReading(DirectoryReading& reading) { reading.readers.reset(); }
