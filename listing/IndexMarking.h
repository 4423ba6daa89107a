// The marking of the scanned names that an index lists: its text streamed through two windows, the lines of one
// marked on worker threads while the command's thread reads the next, so that the index is never held whole.
#pragma once

#include <cstddef>

#include "listing/ScannedNames.h"
#include "textfile/TextFile.h"

// Reads the index, open for reading, to the end of its text, windowBytes at a time (at least a long line's head),
// and marks in names (sealed) what each line lists. A failure is recorded; the caller's check acts on it. A line
// longer than longestLine is the out-of-memory stop (203), as in a sort within the same budget.
void MarkListedNames(ScannedNames& names, TextFile& index, std::size_t windowBytes, std::size_t longestLine);
