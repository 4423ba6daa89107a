// Micro-benchmark of update's set of the index's names: counting a text's keys and taking them in, a line a time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/IndexText.h"
#include "listing/ListedNames.h"
#include "system/TextBuffer.h"
#include "textfile/LineEnds.h"

namespace {

// The index in a text of the program's own, as update reads it.
void MakeIndex(TextBuffer& text) {
  const std::string& index = IndexOfAMillionNames();
  if (!ReserveText(text, index.size())) std::abort();
  std::memcpy(text.data, index.data(), index.size());
  text.size = index.size();
  std::memset(text.data + text.size, 0, TextSlack);
}

void CountKeys(benchmark::State& state) {
  TextBuffer text;
  MakeIndex(text);
  std::vector<std::size_t> lengths;
  std::size_t lines = 0;
  for (auto _ : state) {
    std::size_t keys = 0;
    ForEachLine(text, 0, text.size, [&](std::size_t start, std::size_t length, std::size_t) {
      keys += KeysOf({text.data + start, length}, lengths);
      ++lines;
    });
    benchmark::DoNotOptimize(keys);
  }
  state.SetItemsProcessed(std::int64_t(lines));
}

// The count on every processor, as update makes it.
void CountKeysOnAllThreads(benchmark::State& state) {
  TextBuffer text;
  MakeIndex(text);
  for (auto _ : state) benchmark::DoNotOptimize(KeysIn(text));
  state.SetItemsProcessed(std::int64_t(state.iterations() * 1000000));
}

void TakeInKeys(benchmark::State& state) {
  TextBuffer text;
  MakeIndex(text);
  const std::uint64_t keys = KeysIn(text);
  for (auto _ : state) {
    ListedNames listed;
    ListText(listed, text, keys);
    benchmark::DoNotOptimize(listed.keys.count);
    Release(listed);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * keys));
}

}  // namespace

BENCHMARK(CountKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(CountKeysOnAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TakeInKeys)->Unit(benchmark::kMillisecond);
