// Micro-benchmark of create's look at an old index for descriptions: the search for a word after a blank, sixteen
// bytes at a time and the byte loop it agrees with, and the whole taking in of the lines.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/IndexText.h"
#include "index/Descriptions.h"
#include "system/Machine.h"

namespace {

const std::string& Index() { return IndexOfAMillionNames(); }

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
