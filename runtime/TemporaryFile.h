// Files without a name, for a sort's runs: gone when closed, or when the process ends, however it ends.
#pragma once

// An unnamed file for reading and writing in directory (O_TMPFILE); where the file system cannot make one, a named
// one that loses its name at once. -1 with errno set when the directory refuses.
int OpenUnnamed(const char* directory);
// The same where the user may make files in directory, else in TemporaryDirectory(): a user who may write an index
// but not its directory still has room for the run's work. -1 with errno set when neither can be had.
int OpenUnnamedNear(const char* directory);
// Where temporary files go that belong beside no file: TMPDIR, or /tmp when it is unset or empty.
const char* TemporaryDirectory();
