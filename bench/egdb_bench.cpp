// Endgame database probing speed: EdbProbe on Russian positions of 2..4
// pieces, from MTW files (one 2048-byte block inflated per probe, or the
// same block again) and from WDL files (one block scanned run by run), and
// the material class and index computation alone.
//
// The files are generated on the first run into $KELVRA_EDB_BENCH_DIR (default
// a folder in the system's temporary folder) and reused afterwards.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "endgame/edb.h"
#include "endgame/edb_gen.h"
#include "endgame/edb_men.h"
#include "rules/maskgen.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvra;

constexpr int kPieces = 4;

// Roots of the two sets of files: MTW and WDL together, WDL alone.
fs::path Root(bool with_mtw) {
  const char* env = std::getenv("KELVRA_EDB_BENCH_DIR");
  const fs::path base =
      env && *env ? fs::path(env) : fs::temp_directory_path() / "kelvra_edb_bench";
  return base / (with_mtw ? "both" : "wdl");
}

void EnsureFiles() {
  static const bool done = [] {
    for (bool with_mtw : {true, false})
      for (bool mtw : {false, true}) {
        if (mtw && !with_mtw) continue;
        TEdbGenOptions o;
        o.type = kRussian;
        o.root = Root(with_mtw);
        o.mtw = mtw;
        o.log_folder.clear();
        const TEdbGenResult r = EdbGenerateAll(o, kPieces);
        if (!r.ok) std::fprintf(stderr, "generation failed: %s\n", r.message.c_str());
      }
    return true;
  }();
  (void)done;
}

// Random positions of 2..4 pieces the prober may be asked for: no capture
// for either side (so that WDL answers too).
const std::vector<TBitBoard64>& Positions() {
  static const std::vector<TBitBoard64> positions = [] {
    std::vector<TBitBoard64> out;
    const auto table = SharedMenTable(32);
    std::mt19937_64 rng(5);
    const auto order = EdbGenerationOrder(kRussian, 2, kPieces);
    while (out.size() < 100000) {
      TSlice s = order[rng() % order.size()];
      if (rng() % 2) s = s.Mirror();
      TSliceShape shape;
      if (!MakeSliceShape(*table, s, shape)) continue;
      TBitBoard64 p;
      if (!PositionOfIndex(table->board(), shape, rng() % shape.size, p)) continue;
      if (CanCaptureMasks(p, kRussian) || CanCaptureMasks(Mirrored(p, 21), kRussian)) continue;
      out.push_back(p);
    }
    return out;
  }();
  return positions;
}

void ProbeLoop(benchmark::State& state, bool with_mtw, std::uint8_t level, bool same) {
  EnsureFiles();
  const auto& positions = Positions();
  TEndgameDb db;
  db.EDPath = Root(with_mtw).string();
  std::int16_t score;
  for (const auto& p : positions) EdbProbe(db, p, kRussian, level, 0, 0, score);  // load the files
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    const TBitBoard64& p = positions[same ? 0 : i];
    found += EdbProbe(db, p, kRussian, level, 0, 0, score);
    benchmark::DoNotOptimize(score);
    if (++i == positions.size()) i = 0;
  }
  state.counters["found%"] =
      100.0 * static_cast<double>(found) / static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(db.Counters().bytes_in_memory) / 1048576.0;
}

void BM_ProbeMtwRandom(benchmark::State& state) {
  ProbeLoop(state, true, 1, false);
}
void BM_ProbeMtwSamePosition(benchmark::State& state) {
  ProbeLoop(state, true, 1, true);
}
void BM_ProbeWdlRandom(benchmark::State& state) {
  ProbeLoop(state, false, 10, false);
}

void BM_MaterialClass(benchmark::State& state) {
  const auto& positions = Positions();
  TEndgameDb db;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(EdbMaterialClass(db, positions[i], kRussian));
    if (++i == positions.size()) i = 0;
  }
}

void BM_PositionIndex(benchmark::State& state) {
  const auto& positions = Positions();
  const auto table = SharedMenTable(32);
  std::size_t i = 0;
  for (auto _ : state) {
    TPosMaterial m;
    PositionMaterial(*table, positions[i], m);
    benchmark::DoNotOptimize(PositionIndex(table->board(), positions[i], m));
    if (++i == positions.size()) i = 0;
  }
}

BENCHMARK(BM_ProbeMtwRandom);
BENCHMARK(BM_ProbeMtwSamePosition);
BENCHMARK(BM_ProbeWdlRandom);
BENCHMARK(BM_MaterialClass);
BENCHMARK(BM_PositionIndex);

}  // namespace

BENCHMARK_MAIN();
