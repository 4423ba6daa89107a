// The recovery file of a rewrite in place: the complete new text, a sum of each page of the old text, then a
// trailer that names the index and checks the rest. It is durable before the first byte of the index changes, so
// that a kill or a power cut at any moment leaves either the index untouched or a complete recovery file, with
// which the next run finishes the rewrite: only where the index is the very file it was made for, and each of its
// pages is the new text's or the old one's, as a copy from front to back leaves them. It carries text, never a
// mode, an owner or an attribute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "errors/Failure.h"
#include "system/FileIdentity.h"

// What tells a file from one made later at the same device and inode: its birth time and its inode's generation,
// each where the file system gives it.
struct FileOrigin {
  bool birthKnown = false;
  std::int64_t birthSeconds = 0;
  std::uint32_t birthNanoseconds = 0;
  bool generationKnown = false;
  std::uint32_t generation = 0;
  bool operator==(const FileOrigin&) const = default;
};

// The origin of the file that handle is open on; what the system cannot tell is unknown.
FileOrigin OriginOf(int handle);

struct RecoveryTrailer {
  FileIdentity index;  // the file it belongs to
  FileOrigin origin;
  std::uint64_t oldLength = 0;
  std::uint64_t newLength = 0;
  std::uint64_t textSum = 0;     // of the new text
  std::uint64_t oldSumsSum = 0;  // of the old text's page sums
};

inline constexpr std::size_t RecoveryTrailerSize = 128;

// A buffer for the passes over a text, taken by the caller (a TextFile's own).
struct CopyBuffer {
  char* data;
  std::size_t size;  // a multiple of 8 KB
};

// What a failed look at a recovery file, or at the index for one, is.
inline Failure CannotLook(int e) { return SystemFailed(e, Request::Open, "cannot look for an interrupted rewrite of"); }

// Makes the first trailer.newLength bytes of handle a recovery file: the sums of the pages of the old text (the
// first trailer.oldLength bytes of old, open for reading) after them, then the trailer.
Failure SealRecovery(int handle, int old, RecoveryTrailer& trailer, CopyBuffer buffer);
// Whether handle, of size bytes, ends in a whole trailer that fits its length; trailer then holds what it says.
// Reads the trailer alone.
bool ReadTrailer(int handle, std::uint64_t size, RecoveryTrailer& trailer);
// Whether handle, of size bytes, ends in the whole trailer of a recovery file of an earlier version (which named
// the index by its device and inode alone, and summed the new text alone); index then holds what it names.
bool ReadEarlierTrailer(int handle, std::uint64_t size, FileIdentity& index);
// Whether the text and the page sums are what the trailer says (whole); oldSums then holds the sums. A failure is
// one of the reading.
Failure CheckRecovery(int handle, const RecoveryTrailer& trailer, std::vector<std::uint64_t>& oldSums,
                      CopyBuffer buffer, bool& whole);
// Whether index (open for reading, length bytes long) is in a state that copying the recovery file's new text over
// its old one from front to back can leave: as long as the old or the new text or between them, and each page (cut
// where either text ends) the new text's or the old one's, or past the old end zeros that it has not written yet
// (fits), and done where the index is the new text already. A failure is one of the reading.
Failure FitsRecovery(int index, std::uint64_t length, int recovery, const RecoveryTrailer& trailer,
                     const std::vector<std::uint64_t>& oldSums, CopyBuffer buffer, bool& fits, bool& done);
// Copies the first length bytes of from over the start of to, cuts to there and flushes it; a failure is a failing
// write, told by action (what the copy is for: "cannot write", "cannot keep a copy of").
Failure CopyText(int from, int to, std::uint64_t length, CopyBuffer buffer, const char* action);
