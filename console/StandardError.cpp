// Writes one-line messages to standard error without taking memory.
#include "console/StandardError.h"

#include <cerrno>
#include <charconv>
#include <unistd.h>

#include "console/Progress.h"
#include "system/StandardHandles.h"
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
  const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return Add(std::string_view(digits, std::size_t(end - digits)));
}

std::size_t MarkThousands(char* out, std::uint64_t count) {
  char digits[20] = {};
  std::size_t left = std::size_t(std::to_chars(digits, digits + sizeof digits, count).ptr - digits), length = 0;
  for (const char* digit = digits; left > 0;) {
    out[length++] = *digit++;
    if (--left > 0 && left % 3 == 0) out[length++] = ',';
  }
  return length;
}

ErrorLine& ErrorLine::AddCount(unsigned long count) {
  char marked[CountBytes];
  return Add(std::string_view(marked, MarkThousands(marked, count)));
}

void ErrorLine::Write() {
  text[length++] = '\n';
  const int saved = errno;
  const ProgressAside aside;
  // What it cannot write, nobody can be told of.
  System::WriteAll(STDERR_FILENO, text, length, StandardHandleIsStream(STDERR_FILENO));
  errno = saved;
}
