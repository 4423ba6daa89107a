// Files without a name, for a sort's runs: gone when closed, or when the process ends, however it ends.
#pragma once

// An unnamed file for reading and writing in directory (O_TMPFILE); where the file system cannot make one, a named
// one that loses its name at once. -1 with errno set when the directory refuses.
int OpenUnnamed(const char* directory);
