// The replacement's own parts, which its sources share: the making (Replacement.cpp), the keeping by a rename
// (ReplacementRename.cpp) and the keeping in place through a recovery file (ReplacementInPlace.cpp). Not for the
// rest of the program, which uses OpenForReplacing and CommitReplacement.
#pragma once

#include "errors/Failure.h"
#include "textfile/TextFile.h"

// Puts the complete new file in the old one's place by a rename, or, where the new file cannot keep what the old one
// has, in place.
Failure KeepByRename(TextFile& file);
// Copies the complete new file over the old one's text through a recovery file.
Failure KeepInPlace(TextFile& file);

// What a replacement says when the old file's name no longer leads to it.
inline constexpr const char* NameLeadsElsewhere = " (the name leads to another file now)";
// A handle open for reading on the old file (its lock's own, where that can read), for CloseOldForReading; -1 with
// errno set.
int OpenOldForReading(const TextFile& file);
void CloseOldForReading(const TextFile& file, int handle);
// Closes the replacement's handles and forgets its names: the work is done, or undone.
void ForgetReplacement(TextFile& file);
