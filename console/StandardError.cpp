// Writes one-line messages to standard error without taking memory.
#include "console/StandardError.h"

#include <cerrno>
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
  unsigned count = 0;
  do {
    digits[count++] = char('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0 && length < sizeof text - Reserve) text[length++] = digits[--count];
  return *this;
}

std::size_t MarkThousands(char* out, std::uint64_t count) {
  char digits[20];
  unsigned left = 0;
  do {
    digits[left++] = char('0' + count % 10);
    count /= 10;
  } while (count != 0);
  std::size_t length = 0;
  while (left > 0) {
    out[length++] = digits[--left];
    if (left > 0 && left % 3 == 0) out[length++] = ',';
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
