// The error location of the report: which source file and line found the failure.
#pragma once

#include <cstdint>
#include <source_location>

struct ErrorLocation {
  std::uint16_t file = 0;  // the file's number in the fixed table of ErrorLocation.cpp; 0 for any other file
  std::uint16_t line = 0;
};

ErrorLocation LocationOf(const std::source_location& where);
