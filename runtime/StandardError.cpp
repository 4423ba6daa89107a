// Writes one-line messages to standard error without taking memory.
#include "runtime/StandardError.h"

#include "runtime/Progress.h"

#include <cerrno>
#include <unistd.h>

#include "runtime/TextFile.h"
#include "system/System.h"

namespace {
// Room kept back for "...", the closing quote and the line end when a line is cut.
constexpr unsigned Reserve = 16;
}  // namespace

ErrorLine::ErrorLine() { Add("tolvenix: "); }

ErrorLine& ErrorLine::Add(std::string_view words) {
  for (const char c : words) {
    if (length >= sizeof text - Reserve) break;
    text[length++] = c;
  }
  return *this;
}

ErrorLine& ErrorLine::AddQuoted(std::string_view name) {
  static const char Hex[] = "0123456789abcdef";
  Add("'");
  for (const unsigned char c : name) {
    if (length >= sizeof text - Reserve - 4) {
      Add("...");
      break;
    }
    if (c == '\\') {
      Add("\\\\");
    } else if (c == '\n') {
      Add("\\n");
    } else if (c == '\r') {
      Add("\\r");
    } else if (c == '\t') {
      Add("\\t");
    } else if (c < 0x20 || c == 0x7F) {
      const char escaped[] = {'\\', 'x', Hex[c >> 4], Hex[c & 15]};
      Add(std::string_view(escaped, 4));
    } else {
      text[length++] = char(c);
    }
  }
  length = length < sizeof text - 4 ? length : unsigned(sizeof text - 4);
  text[length++] = '\'';
  return *this;
}

ErrorLine& ErrorLine::AddNumber(unsigned long number) {
  char digits[24];
  unsigned count = 0;
  do {
    digits[count++] = char('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0 && length < sizeof text - Reserve) text[length++] = digits[--count];
  return *this;
}

ErrorLine& ErrorLine::AddCount(unsigned long count) {
  const unsigned start = length;
  AddNumber(count);
  const unsigned digits = length - start;
  for (unsigned mark = 3; mark < digits && length < sizeof text - Reserve; mark += 3) {
    // Everything after the mark moves one place on, and the mark goes in the gap.
    const unsigned at = length - mark - (mark / 3 - 1);
    for (unsigned i = length; i > at; --i) text[i] = text[i - 1];
    text[at] = ',';
    ++length;
  }
  return *this;
}

void ErrorLine::Write() {
  text[length++] = '\n';
  const int saved = errno;
  const ProgressAside aside;
  // What it cannot write, nobody can be told of.
  System::WriteAll(STDERR_FILENO, text, length, StandardHandleIsStream(STDERR_FILENO));
  errno = saved;
}
