// Transposition table speed: HashProbe and HashStore on tables that fit in
// the cache and on a table of the default size, with both replacement
// policies, and probes from two threads at once.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/hash.h"

namespace {

using kelvra::THash;
using kelvra::THashRec64;

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Positions shaped like 50-square ones: up to 20 pieces a side.
std::vector<kelvra::TBitBoard64> Positions(std::size_t n, std::uint64_t seed) {
  std::vector<kelvra::TBitBoard64> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t h = Mix(seed + i);
    out[i].w = (h & Mix(h) & kelvra::kMask50) | 1;
    out[i].b = Mix(h + 1) & Mix(h + 2) & kelvra::kMask50 & ~out[i].w;
    out[i].k = (out[i].w | out[i].b) & Mix(h + 3) & Mix(h + 4) & Mix(h + 5);
  }
  return out;
}

THashRec64 Record(const kelvra::TBitBoard64& p, int depth) {
  THashRec64 r;
  r.pos = p;
  r.depth = static_cast<std::uint8_t>(depth);
  r.minval = r.maxval = 10;
  r.bestmove = 1;
  return r;
}

// The table shared by the threads of a benchmark.
THash& SharedTable() {
  static THash table(1, false, 1);
  return table;
}

// Sizes the shared table from the arguments (megabytes, Replace 0/1); called
// by thread 0 only, before the timed loop.
void SizeTable(const benchmark::State& state) {
  static std::int64_t made_mb = -1;
  THash& table = SharedTable();
  if (made_mb != state.range(0)) {
    kelvra::HashResize(table, state.range(0));
    made_mb = state.range(0);
  }
  kelvra::HashClear(table);
  table.Replace = state.range(1) != 0;
}

// Probes of positions of which half are in the table (filled to a quarter).
void BM_HashProbe(benchmark::State& state) {
  THash& table = SharedTable();
  static std::vector<kelvra::TBitBoard64> positions;
  if (state.thread_index() == 0) {
    SizeTable(state);
    const std::size_t stored = static_cast<std::size_t>(table.MaxSize()) / 4;
    positions = Positions(stored * 2, 1);
    for (std::size_t i = 0; i < stored; ++i) kelvra::HashStore(table, Record(positions[i * 2], 5));
  }
  // Google Benchmark starts the threads' timed loops together after setup.
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
  std::int64_t found = 0;
  THashRec64 out;
  for (auto _ : state) {
    found += kelvra::HashProbe(table, positions[i], out);
    benchmark::DoNotOptimize(out);
    if (++i == positions.size()) i = 0;
  }
  state.counters["hit%"] = benchmark::Counter(
      100.0 * static_cast<double>(found) / static_cast<double>(state.iterations()),
      benchmark::Counter::kAvgThreads);
  state.SetItemsProcessed(state.iterations());
}

// Stores cycling over as many positions as a quarter of the slots: the first
// pass fills, later passes update at growing depth.
void BM_HashStore(benchmark::State& state) {
  THash& table = SharedTable();
  SizeTable(state);
  const std::vector<kelvra::TBitBoard64> positions =
      Positions(static_cast<std::size_t>(table.MaxSize()) / 4, 2);
  std::size_t i = 0;
  int depth = 1;
  for (auto _ : state) {
    kelvra::HashStore(table, Record(positions[i], depth));
    if (++i == positions.size()) {
      i = 0;
      depth = depth % 250 + 1;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_HashIndex(benchmark::State& state) {
  THash table(1 << 22, false, 3);
  const std::vector<kelvra::TBitBoard64> positions = Positions(4096, 3);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvra::HashIndex(table, positions[i]));
    i = (i + 1) & 4095;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_HashIndex);
BENCHMARK(BM_HashProbe)->ArgNames({"MB", "replace"})->Args({1, 0})->Args({128, 0})->Args({128, 1});
BENCHMARK(BM_HashProbe)->ArgNames({"MB", "replace"})->Args({128, 0})->Threads(2)->UseRealTime();
BENCHMARK(BM_HashStore)->ArgNames({"MB", "replace"})->Args({1, 0})->Args({128, 0})->Args({128, 1});

BENCHMARK_MAIN();
