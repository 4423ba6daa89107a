// Directories for the tests of the parallel scan: many names of every kind, what `ls -f` lists, whether a directory
// is hashed, and runs of tolvenix held to one processor, where the scan reads alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

// count different names: short ones, 255-byte ones, UTF-8 ones and names that differ from another only in case.
std::vector<std::string> MixedNames(unsigned count, unsigned seed = 1);
// Makes an empty file of each name in directory (which exists).
void MakeFiles(const std::string& directory, const std::vector<std::string>& names);
// The names that `ls -f` lists, in its order, without "." and "..".
std::vector<std::string> ListedByLs(const std::string& directory);
// Whether the directory has the index flag (lsattr's I) on ext4.
bool IsHashedExt4Directory(const std::string& directory);
// Runs tolvenix on one processor, where the scan is the sequential one.
RunResult RunOnOneProcessor(const std::vector<std::string>& args, const RunOptions& options);
// An entry of one sequential reading of a directory, with the position that reading it again from starts at.
struct Positioned {
  std::uint64_t position;
  std::string name;
};
// The entries of the open directory handle, read from its start with getdents64, each with its position.
std::vector<Positioned> ReadPositioned(int handle);
// The lines of an index file, each without its CR LF and its padding (names never end with a space here).
std::vector<std::string> NamesOfIndex(const std::string& text);

// A fresh ext4 file system in an image (sparse, in a temporary directory) with room for inodes files, mounted through
// a loop device for the object's time; tuning, when given, goes to tune2fs -E (hash_alg=legacy, say). Needs root
// and e2fsprogs: mounted says whether it worked.
struct LoopMount {
  TempDir dir;
  std::string image, mountPoint;
  bool mounted = false;
  LoopMount(unsigned inodes, const std::string& tuning = {});
  ~LoopMount();
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;
};
