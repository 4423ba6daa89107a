// Micro-benchmark of the line reader: ReadText and ForEachLine over a file of index-like lines, read whole (as the sort
// reads an index) or a window of a mebibyte at a time (as update streams one), in bytes a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

#include "errors/PendingError.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFile.h"

namespace {

// The generator's fixed seed gives the same million lines in every run, each of 12 to 41 capital
// letters; lineEnd 0 ends them with CR LF, any other value with LF alone.
std::string MakeFile(int lineEnd) {
  char path[] = "/tmp/tolvenix-reader-XXXXXX";
  const int fd = mkstemp(path);
  std::mt19937 random(1);
  std::string text;
  for (int i = 0; i < 1000000; ++i) {
    std::string line(12 + random() % 30, 'A');
    for (char& c : line) c = char('A' + random() % 26);
    text += line;
    text += lineEnd == 0 ? "\r\n" : "\n";
  }
  // A failed mkstemp ends here too, since a write to descriptor -1 returns -1.
  if (write(fd, text.data(), text.size()) != ssize_t(text.size())) std::abort();
  close(fd);
  return path;
}

void ReadLines(benchmark::State& state) {
  const std::string path = MakeFile(int(state.range(0)));
  const std::size_t window = state.range(1) == 0 ? SIZE_MAX : std::size_t(1) << 20;
  std::size_t bytes = 0;
  for (auto _ : state) {
    TextFile file;
    Bind(file, path);
    OpenForReading(file);
    TextBuffer text;
    for (bool ended = false; !ended && PendingError == 0;) {
      ended = ReadText(file, text, window);
      const std::size_t whole = ended ? text.size : WholeLinesEnd(text);
      ForEachLine(text, 0, whole, [&](std::size_t, std::size_t length, std::size_t) { bytes += length; });
      if (whole > 0 && whole < text.size) std::memmove(text.data, text.data + whole, text.size - whole);
      text.size -= whole;
    }
    CloseFile(file);
  }
  unlink(path.c_str());
  if (PendingError != 0) state.SkipWithError("a read failed");
  state.SetBytesProcessed(std::int64_t(bytes));
}

}  // namespace

BENCHMARK(ReadLines)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"lf_only", "windows"})->Unit(benchmark::kMillisecond);
