// Perft from fixed positions: nodes per second of the two move generators.
// The cell generator makes every move but the last ply's; the mask generator
// is run both expanding every node and with bulk counting of the last ply.

#include <benchmark/benchmark.h>

#include <initializer_list>

#include "rules/maskgen.h"
#include "rules/perft.h"

namespace {

using kelvra::TBoard;

void Report(benchmark::State& state, std::uint64_t nodes) {
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["nps"] =
      benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_CellPerft(benchmark::State& state, std::uint8_t type, int depth) {
  const TBoard start = kelvra::StartPosition(type);
  std::uint64_t nodes = 0;
  for (auto _ : state) benchmark::DoNotOptimize(nodes = kelvra::Perft(start, false, depth, type));
  Report(state, nodes);
}

void BM_MaskPerft(benchmark::State& state, const TBoard& board, std::uint8_t type, int depth,
                  bool bulk) {
  std::uint64_t nodes = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(nodes = kelvra::PerftMask(board, false, depth, type, {false, bulk}));
  Report(state, nodes);
}

TBoard Start(std::uint8_t type) {
  return kelvra::StartPosition(type);
}

// A Russian middle game with two kings a side: White men 5, 6, 10, 11, 14,
// kings 1, 20; Black men 21, 23, 26, 27, 30, kings 24, 32.
TBoard KingsMiddleGame() {
  TBoard board;
  for (int s : {5, 6, 10, 11, 14}) board[s] = kelvra::kWhiteMan;
  for (int s : {1, 20}) board[s] = kelvra::kWhiteKing;
  for (int s : {21, 23, 26, 27, 30}) board[s] = kelvra::kBlackMan;
  for (int s : {24, 32}) board[s] = kelvra::kBlackKing;
  return board;
}

using kelvra::kEnglish;
using kelvra::kInternational;
using kelvra::kItalian;
using kelvra::kRussian;

BENCHMARK_CAPTURE(BM_CellPerft, russian_d8, kRussian, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CellPerft, english_d9, kEnglish, 9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CellPerft, international_d7, kInternational, 7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CellPerft, canadian_d6, kelvra::kCanadian, 6)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_MaskPerft, russian_d8, Start(kRussian), kRussian, 8, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MaskPerft, international_d7, Start(kInternational), kInternational, 7, false)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_MaskPerft, bulk_russian_d11, Start(kRussian), kRussian, 11, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MaskPerft, bulk_english_d11, Start(kEnglish), kEnglish, 11, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MaskPerft, bulk_italian_d11, Start(kItalian), kItalian, 11, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MaskPerft, bulk_international_d9, Start(kInternational), kInternational, 9,
                  true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MaskPerft, bulk_russian_kings_d7, KingsMiddleGame(), kRussian, 7, true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
