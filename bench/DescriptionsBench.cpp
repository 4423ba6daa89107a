// Micro-benchmark of create's look at an old index for descriptions: the search for a word after a blank, sixteen
// bytes at a time and the byte loop it agrees with, and the whole taking in of the lines.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "index/Descriptions.h"
#include "system/Machine.h"

namespace {

// An index of a million names as create writes them, a name padded to 12 characters, CR LF; none holds a blank.
const std::string& Index() {
  static const std::string text = [] {
    std::mt19937 random(1);
    std::string all;
    for (int i = 0; i < 1000000; ++i) {
      std::string name(4 + random() % 12, 'a');
      for (char& c : name) c = char('a' + random() % 26);
      if (name.size() < 12) name.append(12 - name.size(), ' ');
      all += name + "\r\n";
    }
    return all;
  }();
  return text;
}

template <std::size_t (*Find)(const char*, std::size_t)>
void SearchWords(benchmark::State& state) {
  const std::string& text = Index();
  for (auto _ : state) benchmark::DoNotOptimize(Find(text.data(), text.size()));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void TakeTheLines(benchmark::State& state) {
  const std::string& text = Index();
  for (auto _ : state) {
    IndexLines lines;
    for (std::size_t at = 0; at < text.size(); at += 65536) TakeLines(lines, std::string_view(text).substr(at, 65536));
    FinishLines(lines);
    benchmark::DoNotOptimize(lines.worded.size());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

BENCHMARK(SearchWords<FindWordAfterBlank>)->Name("FindWordAfterBlank/Wide")->Unit(benchmark::kMillisecond);
BENCHMARK(SearchWords<FindWordAfterBlankBytes>)->Name("FindWordAfterBlank/Bytes")->Unit(benchmark::kMillisecond);
BENCHMARK(TakeTheLines)->Unit(benchmark::kMillisecond);

}  // namespace
