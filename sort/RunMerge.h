// RunMerge: the merge of a sort's runs, each read through a buffer of its share of the budget, the least line taken
// from a heap of the runs' current lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "errors/Failure.h"
#include "sort/LineRuns.h"
#include "system/TextBuffer.h"

// The merge of the runs, read through buffers that share the budget.
struct RunReader {
  int handle = -1;
  std::uint64_t offset = 0;  // where the file goes on
  TextBuffer buffer;         // its size is end
  std::size_t usual = 0;     // the buffer's share of the budget, which a long line may pass for a while, from the
                             // merge's spare
  std::size_t begin = 0, end = 0;
  bool ended = false;
  std::string_view line;  // the run's current line, at the head of the buffer
  std::uint64_t key = 0;  // its first bytes, as the sort orders them
};

struct RunMerge {
  const LineRuns* runs = nullptr;
  std::vector<RunReader> readers;
  std::vector<unsigned> heap;  // the readers with a line, the least line first
  std::unique_ptr<char[]> out;
  std::size_t outCapacity = 0;
  std::size_t spare = 0;  // what the readers may take beyond their shares, for long lines: the rest of the budget
  Failure failure;        // the first failure of a run's reading: the merge takes no line after it
};

// Merges the runs down to as many as can be merged at once (writing new runs), and starts the last merge; false
// with the failure recorded.
bool StartMerge(LineRuns& runs, RunMerge& merge);
// The next stretch of merged text, whole lines each ended by CR LF; false after the last. A failure is recorded
// before the lines taken up to it are handed on.
bool NextMerged(RunMerge& merge, std::string_view& lines);
