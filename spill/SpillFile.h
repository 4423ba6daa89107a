// SpillFile: a file without a name that a run writes lines to and reads back in order, a buffer at a time, for work
// that would not fit the memory budget in one piece. It is gone when closed, or when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "errors/Failure.h"
#include "system/TextBuffer.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFile.h"
#include "workfiles/WorkFile.h"

struct SpillFile {
  int handle = -1;
  std::unique_ptr<char[]> out;
  std::size_t capacity = 0;
  std::size_t used = 0;
  // The first failure of its making or its writing, kept as a stream's error indicator is: nothing is written after
  // it. The caller's operation settles it on the index (SettleOn).
  Failure failure;
  // The room that a line read back may take, its line end too.
  std::size_t most = ~std::size_t(0);
};

// Where the work files of index (open for reading) go: beside a regular file, so that they share its disk; in
// TMPDIR for standard input, a device or a FIFO (the directory of /dev/zero is held in memory).
WorkPlace WorkPlaceFor(const TextFile& index);

// Opens a spill file where place says, written through a buffer of buffer bytes; its failure is spill.failure too.
Failure OpenSpill(SpillFile& spill, const WorkPlace& place, std::size_t buffer = std::size_t(1) << 20);
// Appends bytes through the buffer (half a buffer or more straight to the file); a failure, or a signal pending,
// is kept in spill.failure, and nothing after it is written.
void SpillBytes(SpillFile& spill, std::string_view bytes);
// Writes out what the buffer holds: spill.failure.
Failure FlushSpill(SpillFile& spill);
void CloseSpill(SpillFile& spill);
// Writes out what the buffer holds and gives the buffer up: the file's handle, the caller's from now on to read and
// close; -1 after a failure (spill.failure), with the file closed.
int KeepSpilled(SpillFile& spill);

// Reads the next stretch of the file from offset into text, after what text holds already, up to text's room
// (grown when it holds no whole line, up to spill.most: a longer line is error 203); a failure, as a pending signal
// is one; ended at the end.
Failure ReadSpilled(const SpillFile& spill, TextBuffer& text, std::uint64_t& offset, bool& ended, std::uint64_t to);

// Calls each(line) for every line of the file in [from, to), in order, reading it through text, up to a failure.
template <class Each>
Failure ForEachSpilledLine(const SpillFile& spill, TextBuffer& text, Each each, std::uint64_t from = 0,
                           std::uint64_t to = ~std::uint64_t(0)) {
  std::uint64_t offset = from;
  bool ended = false;
  text.size = 0;
  for (Failure failure; !ended || text.size > 0;) {
    if (!ended && (failure = ReadSpilled(spill, text, offset, ended, to))) return failure;
    const std::size_t whole = ended ? text.size : WholeLinesEnd(text);
    ForEachLine(text, 0, whole, [&](std::size_t start, std::size_t length, std::size_t) {
      each(std::string_view(text.data + start, length));
    });
    // What follows the whole lines begins the next stretch.
    std::memmove(text.data, text.data + whole, text.size - whole);
    text.size -= whole;
  }
  return {};
}
