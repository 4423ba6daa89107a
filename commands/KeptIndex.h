// The copy that create keeps of an old index that holds descriptions, as "NAME~" beside it, before a new listing
// takes its place: create is what a second run of the wrong letter does, and it must not cost what was typed.
#pragma once

#include "textfile/TextFile.h"

// Reads the old text of index (open for replacing); where a line of it holds a description, keeps it whole as
// NAME~ and says so on standard error. Where the copy cannot be made, the run stops before anything has changed,
// and a line says how to go on.
void KeepDescribedIndex(TextFile& index);
