// Perft of the cell generator from the start positions: nodes per second of
// legal move generation with make-move, the figure to watch when the
// generator changes.

#include <benchmark/benchmark.h>

#include "rules/perft.h"

namespace {

void BM_Perft(benchmark::State& state, std::uint8_t type, int depth) {
  const kelvra::TBoard start = kelvra::StartPosition(type);
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    nodes = kelvra::Perft(start, false, depth, type);
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["nps"] =
      benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_Perft, russian_d8, kelvra::kRussian, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Perft, english_d9, kelvra::kEnglish, 9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Perft, international_d7, kelvra::kInternational, 7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Perft, canadian_d6, kelvra::kCanadian, 6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
