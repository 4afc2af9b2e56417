// Status snapshots while the engine analyses: a reader takes a snapshot
// every 25 ms, as the desktop program's timer does, during a 10-second
// two-thread analysis of the International start position. Reports the
// longest gap between two reads, the longest single read and how many reads
// saw a change. The gap stays near 25 ms when reading never waits long for
// the searching thread; the same reads with the engine idle give the gap the
// machine's scheduler alone causes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/eng_file.h"
#include "engine/engine_params.h"
#include "game/game.h"
#include "play/engine_driver.h"

namespace {

using namespace kelvra;
using Clock = std::chrono::steady_clock;

void BM_SnapshotsDuringAnalysis(benchmark::State& state) {
  const std::uint8_t type = kInternational;
  const auto seconds = std::chrono::seconds(state.range(0));
  const bool analyse = state.range(1) != 0;
  TEngineRequest request;
  request.task = TEngineTask::Analyse;
  DefaultEngineParams(type, request.params);
  ReadEngine(DefaultEngineFile(KELVRA_DATA_DIR, type), request.params.EvalFunc);
  auto game = std::make_unique<TGame>();
  ClearGame(*game, type);
  game->StartBoard = PackBoard(StartPosition(type));
  game->CurBoard = StartPosition(type);
  TEngineDriver engine({.hash_megabytes = 64, .threads = 2});

  double longest_gap = 0, longest_read = 0;
  std::int64_t reads = 0, changed = 0;
  int depth = 0;
  for (auto _ : state) {
    if (analyse) engine.StartThinking(*game, request);
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    std::uint64_t version = 0;
    for (Clock::time_point tick = start + std::chrono::milliseconds(25); tick - start < seconds;
         tick += std::chrono::milliseconds(25)) {
      std::this_thread::sleep_until(tick);
      const Clock::time_point before = Clock::now();
      const TAnalysisInfo info = engine.Snapshot();
      const Clock::time_point after = Clock::now();
      longest_read =
          std::max(longest_read, std::chrono::duration<double, std::milli>(after - before).count());
      longest_gap =
          std::max(longest_gap, std::chrono::duration<double, std::milli>(after - last).count());
      last = after;
      ++reads;
      if (info.Version != version) ++changed;
      version = info.Version;
      depth = info.CompletedDepth;
      benchmark::DoNotOptimize(info);
    }
    engine.StopEngineAndWait();
  }
  state.counters["longest_gap_ms"] = longest_gap;
  state.counters["longest_read_ms"] = longest_read;
  state.counters["reads"] = static_cast<double>(reads);
  state.counters["reads_with_change"] = static_cast<double>(changed);
  state.counters["depth"] = depth;
}

// Arguments: seconds of reading, and 1 to analyse meanwhile (0: the engine
// stays idle).
BENCHMARK(BM_SnapshotsDuringAnalysis)
    ->Args({10, 1})
    ->Args({10, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
