// Search speed: the root search from the start position of a type to a
// fixed depth, with one or more threads. Reports nodes entered per second
// (every search node and every evaluated leaf) and evaluations per second.

#include <benchmark/benchmark.h>

#include <memory>

#include "engine/eng_file.h"
#include "engine/engine_params.h"
#include "game/game.h"
#include "play/engine_driver.h"

namespace {

using namespace kelvra;

void RootSearchFromStart(benchmark::State& state, std::uint8_t type, int depth,
                         std::uint8_t generation = kMaskSearch) {
  auto params = std::make_unique<TEngineParams>();
  DefaultEngineParams(type, *params);
  params->Engine = generation;
  ReadEngine(DefaultEngineFile(KELVRA_DATA_DIR, type), params->EvalFunc);
  auto engine = std::make_unique<TEngineDriver>(
      TEngineOptions{.hash_megabytes = 64, .threads = static_cast<int>(state.range(0))});
  TEngineRequest request;
  request.task = TEngineTask::Search;
  request.params = *params;
  request.depth_limit = depth;
  auto game = std::make_unique<TGame>();
  ClearGame(*game, type);
  game->StartBoard = PackBoard(StartPosition(type));
  game->CurBoard = StartPosition(type);
  std::uint64_t visited = 0, nodes = 0;
  for (auto _ : state) {
    const TEngineResult r = engine->Think(*game, request);
    visited += r.visited;
    nodes += r.nodes;
    benchmark::DoNotOptimize(r.move);
  }
  state.counters["visited/s"] =
      benchmark::Counter(static_cast<double>(visited), benchmark::Counter::kIsRate);
  state.counters["evals/s"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

void BM_RussianDepth13(benchmark::State& state) {
  RootSearchFromStart(state, kRussian, 13);
}
void BM_InternationalDepth13(benchmark::State& state) {
  RootSearchFromStart(state, kInternational, 13);
}
void BM_SpantsirettiDepth11(benchmark::State& state) {
  RootSearchFromStart(state, kSpantsiretti, 11);
}

// Generation 2 (its iterations count plies one by one) with the parameter
// set's evaluation.
void BM_RussianGen2Depth15(benchmark::State& state) {
  RootSearchFromStart(state, kRussian, 15, kSearch2);
}
void BM_InternationalGen2Depth14(benchmark::State& state) {
  RootSearchFromStart(state, kInternational, 14, kSearch2);
}

// Argument: threads. Wall time, since helper threads do part of the work.
BENCHMARK(BM_RussianDepth13)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternationalDepth13)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RussianGen2Depth15)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternationalGen2Depth14)
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpantsirettiDepth11)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
