// Which file a handle or a name leads to: its device and inode, to tell whether a name still refers to a file.
#pragma once

#include <cstdint>
#include <sys/stat.h>

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}
