// The recovery file of a rewrite in place: the complete new text, then a trailer that names the index and checks
// the text. It is durable before the first byte of the index changes, so that a kill or a power cut at any moment
// leaves either the index untouched or a complete recovery file, with which the next run finishes the rewrite.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/TextFile.h"

struct RecoveryTrailer {
  FileIdentity index;  // the file it belongs to
  std::uint64_t oldLength = 0;
  std::uint64_t newLength = 0;
  std::uint32_t mode = 0;  // the index's permission bits, which a write by an ordinary user may clear
  std::uint64_t textSum = 0;
};

inline constexpr std::size_t RecoveryTrailerSize = 64;

// A buffer for the passes over a text, taken by the caller (a TextFile's own).
struct CopyBuffer {
  char* data;
  std::size_t size;  // a multiple of 8
};

// The checksum of the first length bytes of handle: 0, or the errno (EIO for a file shorter than length).
int ChecksumOf(int handle, std::uint64_t length, CopyBuffer buffer, std::uint64_t& sum);
// Writes the trailer after the text, at trailer.newLength: 0, or the errno.
int WriteTrailer(int handle, const RecoveryTrailer& trailer);
// Whether handle is a complete recovery file: its trailer whole and its text as the trailer says; trailer then
// holds what it says.
bool ReadRecovery(int handle, RecoveryTrailer& trailer, CopyBuffer buffer);
// Copies the first length bytes of from over the start of to, cuts to there and flushes it: 0, or the errno.
int CopyText(int from, int to, std::uint64_t length, CopyBuffer buffer);
