// Work files: without a name where the file system allows it (gone when closed, or when the process ends, however
// it ends), otherwise under the tool's own name for them.
#pragma once

#include <string>
#include <string_view>

#include "system/WorkFileNames.h"

// Makes a file for reading and writing in directory (a path from the directory handle at, or from the working
// directory for AT_FDCWD): without a name (O_TMPFILE) where its file system can, else named name, or name with a
// random tail when a file that this run may not remove holds it. A WorkKind::Work file loses that name at once; any
// other keeps it, and keptName tells it (empty for a file without a name). Signals are held while a file has a name
// that nobody has recorded yet. -1 with errno set when the directory refuses.
int MakeWorkFile(int at, const char* directory, const std::string& name, WorkKind kind, std::string& keptName);

// A work file (WorkKind::Work) in directory, for the index named indexName (empty for standard input); -1 with
// errno set when the directory refuses.
int OpenUnnamed(const char* directory, std::string_view indexName = {});
// The same where the user may make files in directory, else in TemporaryDirectory(): a user who may write an index
// but not its directory still has room for the run's work. -1 with errno set when neither can be had.
int OpenUnnamedNear(const char* directory, std::string_view indexName = {});
// Where temporary files go that belong beside no file: TMPDIR, or /tmp when it is unset or empty.
const char* TemporaryDirectory();
