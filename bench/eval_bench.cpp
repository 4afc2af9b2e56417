// Static evaluation speed: positions per second of Evaluate (with GetStage)
// on middle-game positions of each type, scored with the shipped default
// parameter files.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/eng_file.h"
#include "engine/engine_params.h"
#include "engine/eval.h"
#include "engine/pattern_eval.h"
#include "rules/maskgen.h"

namespace {

using namespace kelvra;

// Quiet positions (no capture for the side to move) after 14 to 29 random
// plies from the start position, with at least a third of the men left.
std::vector<TBitBoard64> MiddleGames(std::uint8_t type, std::size_t count) {
  std::mt19937_64 gen(2024 + type);
  const TBitBoard64 start = BoardToBit64(StartPosition(type), type);
  const int min_pieces = PopCount(start.w | start.b) / 3;
  std::vector<TBitBoard64> positions;
  TMaskMoveList moves;
  while (positions.size() < count) {
    TBitBoard64 p = start;
    const int plies = 14 + static_cast<int>(gen() % 16);
    bool ended = false;
    for (int ply = 0; ply < plies && !ended; ++ply) {
      ended = GenerateMaskMoves(p, type, moves) == 0;
      if (ended) break;
      p = moves[static_cast<int>(gen() % static_cast<std::uint64_t>(moves.size()))];
      MirrorMasks(p, type);
    }
    if (!ended && PopCount(p.w | p.b) >= min_pieces && !CanCaptureMasks(p, type))
      positions.push_back(p);
  }
  return positions;
}

void BM_Evaluate(benchmark::State& state, std::uint8_t type) {
  auto params = std::make_unique<TEvalFuncNew>();
  if (!ReadEngine(DefaultEngineFile(KELVRA_DATA_DIR, type), *params).ok()) {
    state.SkipWithError("cannot read the default parameter file");
    return;
  }
  const std::vector<TBitBoard64> positions = MiddleGames(type, 4096);
  std::int64_t sum = 0;
  for (auto _ : state) {
    for (const TBitBoard64& p : positions)
      sum += Evaluate(p, 10, GetStage(p, *params), type, *params);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["positions/s"] = benchmark::Counter(
      static_cast<double>(positions.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["patterns"] = params->RealSize;
}

// Generation 2's learned evaluation on the same positions; the weights'
// values do not change its speed, so a type without a trained file uses the
// initial ones.
void BM_PatternEvaluate(benchmark::State& state, std::uint8_t type) {
  TPatternWeights weights;
  if (!ReadPatternWeights(PatternWeightsFile(KELVRA_DATA_DIR, type), type, weights).empty())
    weights = InitialPatternWeights(type);
  const std::vector<TBitBoard64> positions = MiddleGames(type, 4096);
  std::int64_t sum = 0;
  for (auto _ : state) {
    for (const TBitBoard64& p : positions) sum += PatternEvaluate(weights, p, 10);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["positions/s"] = benchmark::Counter(
      static_cast<double>(positions.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_PatternEvaluate, Russian, kRussian);
BENCHMARK_CAPTURE(BM_PatternEvaluate, International, kInternational);

BENCHMARK_CAPTURE(BM_Evaluate, Russian, kRussian);
BENCHMARK_CAPTURE(BM_Evaluate, English, kEnglish);
BENCHMARK_CAPTURE(BM_Evaluate, Brazilian, kBrazilian);
BENCHMARK_CAPTURE(BM_Evaluate, Pool, kPool);
BENCHMARK_CAPTURE(BM_Evaluate, Italian, kItalian);
BENCHMARK_CAPTURE(BM_Evaluate, International, kInternational);
BENCHMARK_CAPTURE(BM_Evaluate, Czech, kCzech);
BENCHMARK_CAPTURE(BM_Evaluate, Spanish, kSpanish);
BENCHMARK_CAPTURE(BM_Evaluate, Spantsiretti, kSpantsiretti);
BENCHMARK_CAPTURE(BM_Evaluate, Thai, kThai);

}  // namespace

BENCHMARK_MAIN();
