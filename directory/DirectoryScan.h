// DirectoryScan: the entries of one directory that match a pattern, one at a time, in the order its reading gives them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "directory/DirectoryReading.h"
#include "index/EntryName.h"

struct DirectoryScan {
  int directory = -1;              // the open directory, -1 once the scan has ended
  std::string directoryName;       // as the pattern names it, for messages
  std::string namePattern;         // the part of the pattern after its last "/"
  bool matchesEverything = false;  // the name pattern matches every name: nothing to compare
  DirectoryReading reading;
  const char* records = nullptr;    // the records being delivered
  const NameNote* notes = nullptr;  // the readers' notes of their names, in their order, or null
  std::size_t next = 0;             // the next record's offset in records
  std::size_t filled = 0;           // bytes of records
  std::string_view entryName;       // the current entry's name; valid until the next call
  std::size_t entryCharacters = 0;  // its characters as the name field counts them, or NotCounted
  int status = 0;                   // 0 when the last call delivered an entry; otherwise why the scan ended
};

inline constexpr std::size_t NotCounted = ~std::size_t(0);
// Starts a scan of the directory that pattern names and delivers its first matching entry.
// Names holding a CR, an LF or a Ctrl-Z are never delivered: each is named in one line on standard error.
// A pending signal ends the scan (status EINTR), quietly: the command's CheckPendingError acts on it. So does a
// directory that cannot be opened for want of a handle or memory, which is recorded as a failure.
void FirstEntry(DirectoryScan& scan, std::string_view pattern);
void NextEntry(DirectoryScan& scan);

// Whether create and update list the current entry: not "." or "..", none of the names own leaves out, and no
// file of this run's own (OwnFiles). Whether the scan lists the index's own directory is asked once, of the first
// entry that needs it.
bool CountsAsEntry(const DirectoryScan& scan, OwnNames& own);

// The current entry's name in characters, as the name field counts them.
std::size_t EntryCharacters(const DirectoryScan& scan);
