// Work files: without a name where the file system allows it (gone when closed, or when the process ends, however
// it ends), otherwise under the tool's own name for them.
#pragma once

#include <string>

#include "workfiles/WorkFileNames.h"

// Makes a file for reading and writing in directory (a path from the directory handle at, or from the working
// directory for AT_FDCWD): without a name (O_TMPFILE) where its file system can, else named name, or name with a
// random tail when a file holds that name. A WorkKind::Work file loses its name at once; any other keeps it, and
// keptName tells it (empty for a file without a name). Signals are held while a file has a name that nobody has
// recorded yet. -1 with errno set when the directory refuses.
int MakeWorkFile(int at, const char* directory, const std::string& name, WorkKind kind, std::string& keptName);

// Where a run's work files (WorkKind::Work) go, and their names where a file system gives no file without one.
struct WorkPlace {
  std::string directory;      // beside the index's name, or TMPDIR
  std::string besideName;     // the name in directory; empty where directory is TMPDIR
  std::string temporaryName;  // the name in TMPDIR; empty for a run on no index, whose names are the process's
};

// A work file where place says, or in TemporaryDirectory() where the user may make no file there: a user who may
// write an index but not its directory still has room for the run's work. -1 with errno set when neither can be had.
int OpenUnnamedNear(const WorkPlace& place);
// Where temporary files go that belong beside no file: TMPDIR, or /tmp when it is unset or empty.
const char* TemporaryDirectory();
