// The marking of the scanned names that an index lists: a regular file read in pieces on threads, each marked by the
// thread that read it; any other text a window at a time, its lines marked on threads. The index is never held whole.
#pragma once

#include <cstddef>

#include "listing/ScannedNames.h"
#include "textfile/TextFile.h"

// Reads the index, open for reading, to the end of its text: in pieces on threads where it is a regular file, else
// windowBytes at a time (four long lines' heads at least); marks in names (sealed) what each line lists. A failure is
// recorded; the caller's check acts on it. A line longer than longestLine is the out-of-memory stop (203), as in a sort
// within the same budget.
void MarkListedNames(ScannedNames& names, TextFile& index, std::size_t windowBytes, std::size_t longestLine);
