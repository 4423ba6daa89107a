// DirectoryReading: the records of one open directory in the order that one getdents64 reading of it gives them,
// read on the caller's thread or, where the directory is hashed, by readers over slices of its positions.
#pragma once

#include <sys/types.h>

#include <vector>

#include "directory/ParallelScan.h"

struct DirectoryReading {
  int handle = -1;             // the open directory, which stays the caller's to close
  std::vector<char> buffer;    // what the caller's thread reads into
  ParallelScanHandle readers;  // the readers of a hashed directory; null where the caller's thread reads
};

// Starts reading the open directory handle.
void StartReading(DirectoryReading& reading, int handle);
// The next records, as getdents64 gives them, with their names' notes where the readers made them (null otherwise),
// valid until the next call: their bytes, 0 at the end, or -1 with errno (EINTR for a signal to act on).
ssize_t ReadRecords(DirectoryReading& reading, const char*& records, const NameNote*& notes);
// Stops the readers, if any.
void StopReading(DirectoryReading& reading);
