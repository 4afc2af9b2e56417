// Database search and tool speed on a generated database.
//
//   db_bench [--games=N] [benchmark flags]
//
// The database (100000 games unless --games says otherwise) is generated
// once into the temporary folder and reused by later runs. Games are 60
// half-moves of random legal International moves with a two-move side line
// every twentieth move; every fiftieth game repeats the one before it, so
// the duplicate search has something to find. Each benchmark reports games
// per second (items_per_second).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/db_maintenance.h"
#include "db/db_search.h"
#include "db/db_tools.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

constexpr int kPlies = 60;
int g_games = 100000;

TGame GeneratedGame(std::mt19937& rng, int number) {
  const std::uint8_t type = kInternational;
  TGame game;
  ClearGame(game, type);
  game.StartBoard = PackBoard(StartPosition(type));
  game.WhiteName = "White " + std::to_string(number % 997);
  game.BlackName = "Black " + std::to_string(number % 991);
  game.Tournament = "Event " + std::to_string(number % 50);
  game.Header.Result = static_cast<std::uint8_t>(number % 4);
  game.Header.Date = {static_cast<std::uint8_t>(1 + number % 28), 5,
                      static_cast<std::uint16_t>(1950 + number % 70)};
  TMoveList legal, reply;
  int node = 0;
  GoToMove(game, 0);
  for (int ply = 0; ply < kPlies; ++ply) {
    GenerateMoves(game.CurBoard, game.SideToMove == black, legal, type);
    if (legal.empty()) break;
    const std::size_t pick = rng() % legal.size();
    const int slot = AddMove(game, legal[pick], node, true);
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

// The path of the generated database, made on first use.
const std::string& DatabasePath() {
  static const std::string path = [] {
    const std::string p =
        (fs::temp_directory_path() / ("kelvra_db_bench_" + std::to_string(g_games) + ".ksd"))
            .string();
    TKelvraDB db;
    if (db.Open(p, false) && db.Size() == g_games) return p;
    if (!db.Create(p)) std::abort();
    db.SetBatch(true);
    std::mt19937 rng(2024);
    TGame game;
    for (int i = 1; i <= g_games; ++i) {
      if (i % 50 != 0) game = GeneratedGame(rng, i);
      if (!db.WriteGame(game, 0, false)) std::abort();
    }
    if (!db.FlushAppends() || !db.SaveNames()) std::abort();
    return p;
  }();
  return path;
}

void Open(TKelvraDB& db, benchmark::State& state) {
  if (!db.Open(DatabasePath(), false)) state.SkipWithError("cannot open the database");
}

void BM_HeaderSearch(benchmark::State& state) {
  TKelvraDB db;
  Open(db, state);
  TSearchInfo info;
  info.name[0] = "white 1";
  info.yearstart = 1960;
  info.yearend = 2000;
  info.rescheck = {false, true, true, false, false, false};
  info.ignorecol = true;
  PrepareSearch(info);
  std::size_t found = 0;
  for (auto _ : state) found = SearchDatabase(db, info).list.size();
  state.counters["found"] = static_cast<double>(found);
  state.SetItemsProcessed(state.iterations() * db.Size());
}
BENCHMARK(BM_HeaderSearch)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// A pattern that hardly ever occurs, so every node of every tree is visited.
void BM_PositionSearch(benchmark::State& state) {
  TKelvraDB db;
  Open(db, state);
  TSearchInfo info;
  info.position = true;
  info.board_squares = 50;
  ClearPattern(info);
  info.brdsearch[0] = kWhiteKing;
  info.ignorecolboard = true;
  PrepareSearch(info);
  std::size_t found = 0;
  for (auto _ : state) found = SearchDatabase(db, info).list.size();
  state.counters["found"] = static_cast<double>(found);
  state.SetItemsProcessed(state.iterations() * db.Size());
}
BENCHMARK(BM_PositionSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Check(benchmark::State& state) {
  TKelvraDB db;
  Open(db, state);
  std::size_t damaged = 0;
  for (auto _ : state) damaged = CheckDatabase(db).damaged.size();
  state.counters["damaged"] = static_cast<double>(damaged);
  state.SetItemsProcessed(state.iterations() * db.Size());
}
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MatchGamesFast(benchmark::State& state) {
  TKelvraDB db;
  Open(db, state);
  std::size_t found = 0;
  for (auto _ : state) found = MatchGames(db, TMatchOptions{}).list.size();
  state.counters["found"] = static_cast<double>(found);
  state.SetItemsProcessed(state.iterations() * db.Size());
}
BENCHMARK(BM_MatchGamesFast)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kelvra

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--games=", 8) == 0) {
      kelvra::g_games = std::max(1, std::atoi(argv[i] + 8));
      continue;
    }
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
