// The arguments are argv's elements after the program name, each whole: the shell has already divided the line.
#include "runtime/CommandLine.h"

namespace {
int Count = 0;
char** Values = nullptr;
}  // namespace

void SetCommandLine(int argc, char** argv) {
  Count = argc > 0 ? argc - 1 : 0;
  Values = argv;
}

std::size_t ArgumentCount() { return std::size_t(Count); }

std::string_view Argument(std::size_t n) {
  if (n == 0 || n > std::size_t(Count)) return {};
  return Values[n];
}
