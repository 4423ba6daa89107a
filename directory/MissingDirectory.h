// The word for a pattern whose directory is not there: a listing of nothing would otherwise look like an empty
// directory, and a create would replace the index with it.
#pragma once

#include <string_view>

// One line on standard error for the directory that the pattern names, which the scan could not open for error
// (ENOENT or ENOTDIR): "no directory '/usr/bn': listed nothing". A pattern that begins with a "~" that the shell
// left as it is (it expands one only outside quotes) gets the way to write it.
void NoteMissingDirectory(std::string_view directory, std::string_view pattern, int error);
