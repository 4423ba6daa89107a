// The directory that holds a file, found by handles from the name that was given, and the file's name there.
#pragma once

#include <string>
#include <string_view>

#include "system/FileIdentity.h"

struct FileDirectory {
  int handle = -1;   // open for reading where it may be (so that it can be flushed), else by path only (O_PATH)
  std::string name;  // the file's name in it
};

// Follows a symbolic link one step at a time, so that a link stays a link and its target is what is replaced; no
// absolute path is built, so no length limit applies. 0, or the errno of the failure: ESTALE when the name no
// longer leads to the file of that identity (another user swapped a directory of the path, say).
int FindDirectory(std::string_view path, const FileIdentity& identity, FileDirectory& found);

// A directory by its path from at, for reading where it may be and by path only where this user may search and
// write it but not read it; -1 with errno set.
int OpenDirectory(int at, const std::string& path);
