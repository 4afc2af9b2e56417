// PDN import and export and database reading speed on generated games.
//
//   pdn_bench [benchmark flags]
//   pdn_bench --write-pdn=FILE --games=N   writes N generated games to FILE
//
// Games are 80 half-moves of random legal International moves; every tenth
// move has a comment and every twentieth a two-move side line.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "db/database.h"
#include "db/pdn_io.h"
#include "game/pdn.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

constexpr int kPlies = 80;

TGame GeneratedGame(std::mt19937& rng, int number) {
  const std::uint8_t type = kInternational;
  TGame game;
  ClearGame(game, type);
  game.StartBoard = PackBoard(StartPosition(type));
  game.WhiteName = "White " + std::to_string(number % 997);
  game.BlackName = "Black " + std::to_string(number % 991);
  game.Tournament = "Event " + std::to_string(number % 50);
  game.Header.Result = static_cast<std::uint8_t>(number % 4);
  game.Header.Date = {static_cast<std::uint8_t>(1 + number % 28), 5, 2020};
  TMoveList legal, reply;
  int node = 0;
  GoToMove(game, 0);
  for (int ply = 0; ply < kPlies; ++ply) {
    GenerateMoves(game.CurBoard, game.SideToMove == black, legal, type);
    if (legal.empty()) break;
    const std::size_t pick = rng() % legal.size();
    const int slot = AddMove(game, legal[pick], node, true);
    if (ply % 10 == 5) game.CommentsAft[static_cast<std::size_t>(slot)] = "a comment on this move";
    if (ply % 20 == 7 && legal.size() > 1) {
      const int side = AddMove(game, legal[(pick + 1) % legal.size()], node, true);
      TBoard board = game.CurBoard;
      MakeMove(game.Moves[static_cast<std::size_t>(side)], board, type);
      GenerateMoves(board, game.SideToMove != black, reply, type);
      if (!reply.empty()) AddMove(game, reply.front(), side, true);
    }
    MakeMove(game.Moves[static_cast<std::size_t>(slot)], game.CurBoard, type);
    game.SideToMove = game.SideToMove == white ? black : white;
    node = slot;
  }
  return game;
}

bool WritePdn(const std::string& path, int games, unsigned seed) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::mt19937 rng(seed);
  bool ok = true;
  for (int i = 0; i < games && ok; ++i) {
    const std::string text = ExportGamePDN(GeneratedGame(rng, i));
    ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  }
  return std::fclose(out) == 0 && ok;
}

// A PDN file and a database of the same games, made once per process.
struct Fixture {
  static constexpr int kGames = 2000;
  fs::path dir = fs::temp_directory_path() / ("kelvra_pdn_bench_" + std::to_string(::getpid()));
  std::string pdn = (dir / "games.pdn").string();
  std::string base = (dir / "games").string();
  std::uint64_t pdn_bytes = 0;

  Fixture() {
    fs::create_directories(dir);
    WritePdn(pdn, kGames, 1);
    pdn_bytes = fs::file_size(pdn);
    TImportResult r;
    ImportPDNAsNewDatabase(pdn, base, kInternational, true, r);
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& Files() {
  static Fixture fixture;
  return fixture;
}

void BM_ImportPdn(benchmark::State& state) {
  Fixture& f = Files();
  const std::string target = (f.dir / "import").string();
  for (auto _ : state) {
    TKelvraDB db;
    if (!db.Create(target + ".ksd")) state.SkipWithError("cannot create the database");
    const TImportResult r = ImportPDNDatabase(f.pdn, db, kInternational);
    if (r.games != Fixture::kGames || r.unreadable != 0) state.SkipWithError("import failed");
    db.Close();
  }
  state.SetItemsProcessed(state.iterations() * Fixture::kGames);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.pdn_bytes));
}
BENCHMARK(BM_ImportPdn)->Unit(benchmark::kMillisecond);

void BM_ExportPdn(benchmark::State& state) {
  Fixture& f = Files();
  TKelvraDB db;
  if (!db.Open(f.base + ".ksd", false)) state.SkipWithError("cannot open the database");
  std::vector<int> all;
  for (int i = 1; i <= db.Size(); ++i) all.push_back(i);
  const std::string out = (f.dir / "export.pdn").string();
  for (auto _ : state) {
    const TExportResult r = ExportPDNGames(db, all, out, true);
    if (r.games != Fixture::kGames) state.SkipWithError("export failed");
  }
  state.SetItemsProcessed(state.iterations() * Fixture::kGames);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.pdn_bytes));
}
BENCHMARK(BM_ExportPdn)->Unit(benchmark::kMillisecond);

void BM_ReadAllGames(benchmark::State& state) {
  Fixture& f = Files();
  TKelvraDB db;
  if (!db.Open(f.base + ".ksd", false)) state.SkipWithError("cannot open the database");
  TGame game;
  const auto main_bytes = static_cast<std::int64_t>(fs::file_size(f.base + ".ksm"));
  for (auto _ : state) {
    for (int i = 1; i <= db.Size(); ++i)
      if (!db.ReadGame(i, false, game)) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * db.Size());
  state.SetBytesProcessed(state.iterations() * main_bytes);
}
BENCHMARK(BM_ReadAllGames)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvra

int main(int argc, char** argv) {
  std::string write_path;
  int games = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--write-pdn=", 12) == 0) write_path = argv[i] + 12;
    if (std::strncmp(argv[i], "--games=", 8) == 0) games = std::atoi(argv[i] + 8);
  }
  if (!write_path.empty()) {
    if (games <= 0 || !kelvra::WritePdn(write_path, games, 7)) {
      std::fprintf(stderr, "pdn_bench: cannot write %d games to %s\n", games, write_path.c_str());
      return 2;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
