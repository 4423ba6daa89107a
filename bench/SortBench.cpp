// Micro-benchmark of the in-memory sort: SortLines and the visit of the lines in order over random index-like lines, in
// lines a second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sort/LineSort.h"

namespace {

// Names of the 8.3 kind padded to 12, half of them with a description, as in an index file.
std::vector<std::string> IndexLines(std::size_t count) {
  std::mt19937 random(1);
  std::vector<std::string> lines(count);
  for (auto& line : lines) {
    const std::size_t name = 1 + random() % 8;
    for (std::size_t i = 0; i < name; ++i) line += char('A' + random() % 26);
    line += '.';
    for (std::size_t i = 0; i < 3; ++i) line += char('A' + random() % 26);
    line.resize(12, ' ');
    if (random() % 2) line += "description of the entry " + std::to_string(random() % 100000);
  }
  return lines;
}

void SortIndexLines(benchmark::State& state) {
  const std::vector<std::string> lines = IndexLines(std::size_t(state.range(0)));
  std::size_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TextLines tree;
    std::string all;
    for (const auto& line : lines) (all += line) += '\n';
    if (!ReserveText(tree.text, all.size())) std::abort();
    std::memcpy(tree.text.data, all.data(), all.size());
    tree.text.size = all.size();
    std::memset(tree.text.data + tree.text.size, 0, TextSlack);
    state.ResumeTiming();
    SortLines(tree);
    auto visit = [&](std::string_view text) { total += text.size(); };
    VisitFromText(tree, 0, tree.count, visit);
    state.PauseTiming();
    Release(tree);
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(SortIndexLines)->Arg(100000)->Arg(1000000)->Arg(5000000)->Unit(benchmark::kMillisecond)->UseRealTime();
