// Lines for people on standard error: "tolvenix: ..." with names escaped so that each message stays one line.
#pragma once

#include <string_view>

// Builds one line in a fixed buffer (no memory is taken, so it works after memory ran out) and writes it.
struct ErrorLine {
  char text[8192];
  unsigned length = 0;

  ErrorLine();  // starts with "tolvenix: "
  ErrorLine& Add(std::string_view words);
  ErrorLine& AddQuoted(std::string_view name);  // 'name', with control bytes and backslashes escaped
  ErrorLine& AddNumber(unsigned long number);
  ErrorLine& AddCount(unsigned long count);  // "1,234,567": a count with its thousands marked, as people read it
  void Write();                              // adds the line end and writes the line to standard error
};
