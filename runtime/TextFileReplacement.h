// What the two halves of a replacement share: the rename (TextFileReplace.cpp) and the rewrite in place through a
// recovery file (TextFileRewrite.cpp). Not for the rest of the program.
#pragma once

#include "runtime/TextFile.h"

// Copies the complete new file over the old one's text through a recovery file; false with the failure recorded.
bool RewriteInPlace(TextFile& file);

void FailReplacing(TextFile& file, int e, const char* action, const char* suffix = "");
// Removes the name that this run made for a new index, where it still leads to that file.
void RemovePlaceholder(TextFile& file);
// Closes the replacement's handles and forgets its names: the work is done, or undone.
void ForgetReplacement(TextFile& file);
