// The arguments as argv holds them after the program name, each whole (the shell has already divided the line),
// and a word written back as the shell would read it.
#include "run/CommandLine.h"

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

std::string ShellQuoted(std::string_view word) {
  constexpr std::string_view Plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./-+,:=@%";
  if (!word.empty() && word.find_first_not_of(Plain) == std::string_view::npos) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
  return quoted + "'";
}
