// The files of this run that a scan of their directory may meet by name: a new index that has a name of the tool's
// while it is written (where the file system makes no file without one), and a recovery file of the index. They
// are told by their identity, never by how their names are spelled, so that no file of a user's is left out.
#pragma once

#include <string_view>

#include "system/FileIdentity.h"

void NoteOwnFile(std::string_view name, const FileIdentity& identity);
// Whether name in directory (a handle) is one of them.
bool IsOwnFile(int directory, std::string_view name);
