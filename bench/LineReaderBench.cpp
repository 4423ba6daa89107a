// Micro-benchmark of the line reader: ReadLine over a file of index-like lines, in bytes a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

#include "runtime/PendingError.h"
#include "runtime/TextFile.h"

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
  std::string line;
  std::size_t bytes = 0;
  for (auto _ : state) {
    TextFile file;
    Bind(file, path);
    OpenForReading(file);
    while (!AtEnd(file)) {
      ReadLine(file, line);
      // Summed over all iterations, because SetBytesProcessed takes the total of the whole run,
      // not of one pass.
      bytes += line.size();
    }
    CloseFile(file);
  }
  unlink(path.c_str());
  if (PendingError != 0) state.SkipWithError("a read failed");
  state.SetBytesProcessed(std::int64_t(bytes));
}

}  // namespace

BENCHMARK(ReadLines)->Arg(0)->Arg(1)->ArgName("lf_only")->Unit(benchmark::kMillisecond);
