// What the status line says, fitted to the width of the terminal: its words, its units, and what gives way first
// where the terminal is narrow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/Progress.h"

// Where a step has come: what it works on and how far.
struct StatusFacts {
  Step step = Step::None;
  std::string_view name;    // the file or directory, its control bytes replaced; empty: the standard streams
  std::uint64_t total = 0;  // the whole amount, where it is known (bytes of a file, lines of a sort); else 0
  std::uint64_t done = 0;   // bytes, entries, so far
  double seconds = 0;       // since the step began
};

// A status line in a fixed buffer: the thread that draws it takes no memory.
struct StatusText {
  char bytes[512];
  std::size_t length = 0;
  std::size_t width = 0;  // in characters, as a terminal shows them
};

// The line for a terminal that leaves it room characters: "tolvenix: reading 'BIG.IDX': 812 MB of 2.1 GB
// (1.1 GB/s)". Where it is too wide, the name keeps only its end, after "...", then "tolvenix: " goes, then the
// name, then the rate; the amounts stay whole, and only a terminal narrower than them cuts the line. Sizes are in
// decimal units (1 MB is 1,000,000 bytes), never more than was done. False for a step with nothing to say.
bool FitStatus(StatusText& text, const StatusFacts& facts, std::size_t room);

// The characters of UTF-8 text as a terminal shows most of them: one for each byte that begins a sequence.
std::size_t Characters(std::string_view text);
