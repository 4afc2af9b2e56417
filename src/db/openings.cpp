#include "db/openings.h"

#include <random>
#include <set>
#include <utility>

#include "db/database.h"
#include "rules/movegen.h"

namespace kelvra {

TOpeningsResult MakeOpeningsDatabase(const std::string& path, const TOpeningsOptions& options) {
  TOpeningsResult result;
  if (!IsValidGameType(options.type) || options.plies < 0 || options.count < 1) {
    result.error = "bad options";
    return result;
  }
  std::mt19937 rng(options.seed);
  std::set<std::pair<TPackedBoardNew, bool>> seen;
  // A line that ends the game early or repeats a position is drawn again;
  // after many failures in a row the type has no more distinct openings.
  const int max_failures = 1000 + 20 * options.count;
  const TDbStatus made = CreateDatabaseAtomically(path, [&](TKelvraDB& db) -> TDbStatus {
    int failures = 0;
    while (result.written < options.count && failures < max_failures) {
      const TBoard start = StartPosition(options.type);
      TGame game;
      ClearGame(game, options.type);
      game.StartBoard = PackBoard(start);
      TBoard board = start;
      bool black = false;
      int node = 0;
      bool complete = true;
      for (int ply = 0; ply < options.plies; ++ply) {
        TMoveList moves;
        GenerateMoves(board, black, moves, options.type);
        removedoublemoves(moves, board, options.type);
        if (moves.empty()) {
          complete = false;
          break;
        }
        const TMove& m =
            moves[std::uniform_int_distribution<std::size_t>(0, moves.size() - 1)(rng)];
        node = AddMove(game, m, node, true);
        MakeMove(m, board, options.type);
        black = !black;
      }
      TMoveList replies;
      if (complete) GenerateMoves(board, black, replies, options.type);
      if (!complete || replies.empty() || !seen.insert({PackBoard(board), black}).second) {
        ++failures;
        continue;
      }
      failures = 0;
      game.Tournament = "Openings " + std::to_string(options.plies) + " plies";
      game.Header.Round = result.written + 1;
      if (TDbStatus s = db.WriteGame(game, 0, false); !s) return s;
      ++result.written;
    }
    return {};
  });
  result.ok = made.ok();
  if (!result.ok) result.error = "cannot write " + path + ": " + made.detail();
  return result;
}

}  // namespace kelvra
