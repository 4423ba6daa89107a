// The records that getdents64 gives, read in place: a record's length, the next
// record's position and its name, in one way for every reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string_view>

// The bytes of the record at record, up to the next one (d_reclen).
inline std::size_t RecordLength(const char* record) {
  unsigned short length;
  std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
  return length;
}

// The position of the record after the one at record (d_off).
inline std::uint64_t NextPosition(const char* record) {
  std::int64_t next;
  std::memcpy(&next, record + offsetof(struct dirent64, d_off), sizeof next);
  return std::uint64_t(next);
}

// The name of the record at record: its bytes up to the first zero, within the record.
inline std::string_view RecordName(const char* record) {
  const char* name = record + offsetof(struct dirent64, d_name);
  return {name, strnlen(name, RecordLength(record) - offsetof(struct dirent64, d_name))};
}
