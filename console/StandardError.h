// Lines for people on standard error: "tolvenix: ..." with names escaped so that each message stays one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// "1,234,567": a count with its thousands marked, as people read it, written at out, which has room for CountBytes;
// returns its length. Takes no memory and no lock, as the lines below need.
inline constexpr std::size_t CountBytes = 27;
std::size_t MarkThousands(char* out, std::uint64_t count);

// Builds one line in a fixed buffer (no memory is taken, so it works after memory ran out) and writes it.
struct ErrorLine {
  char text[8192];
  unsigned length = 0;

  ErrorLine();  // starts with "tolvenix: "
  ErrorLine& Add(std::string_view words);
  ErrorLine& AddQuoted(std::string_view name);  // 'name', with control bytes and backslashes escaped
  ErrorLine& AddNumber(unsigned long number);
  ErrorLine& AddCount(unsigned long count);  // MarkThousands's "1,234,567"
  void Write();                              // adds the line end and writes the line to standard error
};
