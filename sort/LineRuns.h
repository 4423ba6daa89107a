// LineRuns: the sort of a text larger than the memory budget: runs of it sorted in memory and written to files
// without a name, then merged, in as few passes as the budget allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sort/TextLines.h"
#include "textfile/TextFile.h"
#include "workfiles/WorkFile.h"

// The bytes of text that one sort in memory may hold within budget.
std::size_t RunTextBytes(std::uint64_t budget);

// Whether tree, read whole, can be sorted in memory within budget.
bool FitsInMemory(TextLines& tree, std::uint64_t budget);

struct LineRuns {
  std::uint64_t budget = 0;
  WorkPlace place;            // where the run files are made: the index's own directory, or TMPDIR for a stream,
                              // a device or a FIFO (and for an index whose directory the user may not write)
  std::string name;           // the index file's name, for messages; empty for standard input
  std::vector<int> runs;      // files without a name, each holding sorted lines ended by CR LF
  std::size_t textLimit = 0;  // the text a run is read up to: more than usual while a long line is read
  std::uint64_t lines = 0;    // in all the runs made
  std::uint64_t bytes = 0;    // of all the runs made, which the merge writes again
};

// Runs for the sort of index, open for reading (named "" for standard input).
void StartRuns(LineRuns& runs, const TextFile& index, std::uint64_t budget);

enum class RunMade { Made, NeedsRoom };

// Reads the rest of input (whose text so far is in tree, all of it when ended) run by run into runs: NeedsRoom for a
// line longer than the budget holds; Made once all of it is in runs, or once a failure is recorded or a signal is
// pending, which the caller's check acts on.
RunMade MakeRuns(LineRuns& runs, TextFile& input, TextLines& tree, bool ended);

void ReleaseRuns(LineRuns& runs);
