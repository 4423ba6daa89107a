// The error location of the report: which source file and line found the failure.
#pragma once

#include <cstdint>

struct ErrorLocation {
  std::uint16_t file = 0;  // the file's number in the fixed table of ErrorLocation.cpp; 0 for any other file
  std::uint16_t line = 0;
};

ErrorLocation LocationOf(const char* file, unsigned line);
