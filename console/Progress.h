// The status line of a long run on a terminal: what the run does and how far it has come, on standard error, drawn
// over itself a few times a second by a thread of its own, and gone when the run ends. Nothing of it unless standard
// error is a terminal, and nothing before the run has taken half a second; never a byte on standard output.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

enum class Step : unsigned char {
  None,
  Waiting,   // for another run's lock on the index
  Reading,   // the index, counted in bytes
  Sorting,   // the lines in memory, counted in lines
  Scanning,  // the directory, counted in entries
  Writing,   // the new text or the append, counted in bytes
  Merging,   // the runs of a sort larger than its memory, counted in bytes written
  Dealing,   // the keys of an index too large for its set into parts, counted in bytes of lines
  Parts,     // the parts of such an index, each taken in and asked, counted in parts
};

// What the I/O counts as it goes, from any thread: relaxed adds, which cost nothing next to the work they count.
struct ProgressCounters {
  std::atomic<std::uint64_t> read{0};
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> scanned{0};
  std::atomic<std::uint64_t> dealt{0};
  std::atomic<std::uint64_t> parts{0};
};
extern ProgressCounters Counted;

// At the start of a run: whether standard error is a terminal decides whether there is any status line at all.
void StartProgress();
// The step that the run is at, on the file or directory named name (empty: the standard streams), with the total
// amount of it where it is known (the bytes of a file, the lines of a sort), 0 where not.
void ProgressStep(Step step, std::string_view name, std::uint64_t total = 0);
// Held while other text goes to the terminal (a line on standard error, standard output's text on a terminal): the
// status line is taken away first, nothing draws it meanwhile, and it comes back a little later.
struct ProgressAside {
  ProgressAside();
  ~ProgressAside();
  ProgressAside(const ProgressAside&) = delete;
  ProgressAside& operator=(const ProgressAside&) = delete;
};
// At the end of every run, however it ends: the thread stops and the status line goes, and after a break from the
// keyboard the "^C" that the terminal echoed with it.
enum class RunEnd { Normal, Break };
void StopProgress(RunEnd end);
// Whether the lines for people that only a terminal gets (the summary at the end) are wanted: standard error is a
// terminal, and the run is not in its background.
bool ToATerminal();
