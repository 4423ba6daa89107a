// SpillFile: a file without a name that a run writes lines to and reads back in order, a buffer at a time, for work
// that would not fit the memory budget in one piece. It is gone when closed, or when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "system/TextBuffer.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFile.h"
#include "workfiles/WorkFile.h"

struct SpillFile {
  int handle = -1;
  // The index file's name, for messages (empty for the standard streams): the caller's, which outlives the spill,
  // since a failure is reported after the spill is gone.
  std::string_view name;
  std::unique_ptr<char[]> out;
  std::size_t capacity = 0;
  std::size_t used = 0;
  std::uint64_t written = 0;  // bytes sent to the file
  bool failed = false;
  // The room that a line read back may take, its line end too.
  std::size_t most = ~std::size_t(0);
};

// Where the work files of index (open for reading) go: beside a regular file, so that they share its disk; in
// TMPDIR for standard input, a device or a FIFO (the directory of /dev/zero is held in memory).
WorkPlace WorkPlaceFor(const TextFile& index);

// Opens a spill file where place says, written through a buffer of buffer bytes; false with the failure recorded.
bool OpenSpill(SpillFile& spill, const WorkPlace& place, std::string_view indexName,
               std::size_t buffer = std::size_t(1) << 20);
// Appends bytes through the buffer (half a buffer or more straight to the file); a failure, or a signal pending,
// is recorded once, and nothing after it is written.
void SpillBytes(SpillFile& spill, std::string_view bytes);
// Writes out what the buffer holds; false after a failure.
bool FlushSpill(SpillFile& spill);
void CloseSpill(SpillFile& spill);
// Writes out what the buffer holds and gives the buffer up: the file's handle, the caller's from now on to read and
// close; -1 after a failure, with the file closed.
int KeepSpilled(SpillFile& spill);

// Reads the next stretch of the file from offset into text, after what text holds already, up to text's room
// (grown when it holds no whole line, up to spill.most: a longer line is error 203); false after a failure
// (recorded) or a pending signal; ended at the end.
bool ReadSpilled(SpillFile& spill, TextBuffer& text, std::uint64_t& offset, bool& ended, std::uint64_t to);

// Calls each(line) for every line of the file in [from, to), in order, reading it through text; false after a
// failure.
template <class Each>
bool ForEachSpilledLine(SpillFile& spill, TextBuffer& text, Each each, std::uint64_t from = 0,
                        std::uint64_t to = ~std::uint64_t(0)) {
  std::uint64_t offset = from;
  bool ended = false;
  text.size = 0;
  while (!ended || text.size > 0) {
    if (!ended && !ReadSpilled(spill, text, offset, ended, to)) return false;
    const std::size_t whole = ended ? text.size : WholeLinesEnd(text);
    ForEachLine(text, 0, whole, [&](std::size_t start, std::size_t length, std::size_t) {
      each(std::string_view(text.data + start, length));
    });
    // What follows the whole lines begins the next stretch.
    std::memmove(text.data, text.data + whole, text.size - whole);
    text.size -= whole;
  }
  return true;
}
