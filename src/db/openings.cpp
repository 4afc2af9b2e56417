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

std::vector<TBoard> ShiftedStartPositions(std::uint8_t type) {
  std::vector<TBoard> out;
  if (!IsValidGameType(type)) return out;
  const TBoard start = StartPosition(type);
  const int n = GameTypeRules[type].Squares;
  for (int from = 1; from <= n; ++from) {
    const std::int8_t man = start[from];
    if (man != kWhiteMan && man != kBlackMan) continue;
    const TDColor side = man == kWhiteMan ? white : black;
    for (int to = 1; to <= n; ++to) {
      // A man on its promotion row would be a king: no such position.
      if (start[to] != 0 || PromotionRow(to, side, type)) continue;
      TBoard board = start;
      board[from] = 0;
      board[to] = man;
      out.push_back(board);
    }
  }
  return out;
}

TShiftedStartsResult AppendShiftedStarts(TKelvraDB& db, std::uint8_t type,
                                         const TDbProgress& progress) {
  TShiftedStartsResult result;
  if (!db.IsOpen()) {
    static_cast<TToolResult&>(result) = DatabaseNotOpened();
    return result;
  }
  const std::vector<TBoard> boards = ShiftedStartPositions(type);
  const auto total = static_cast<std::int64_t>(boards.size());
  for (const TBoard& board : boards) {
    progress.Report("Generating...", result.written, total);
    if (progress.Cancelled()) {
      result.cancelled = true;
      break;
    }
    TGame game;
    ClearGame(game, type);
    game.StartBoard = PackBoard(board);
    game.CurBoard = board;
    game.Header.FirstMove = white;
    game.SideToMove = white;
    game.Tournament = "Shifted starts";
    game.Header.Round = result.written + 1;
    DescribeOpeningShift(game);  // a Russian start gets its shift as a label
    if (TDbStatus s = db.WriteGame(game, 0, false); !s) {
      static_cast<TToolResult&>(result) = ToolFailure(s.detail());
      return result;
    }
    ++result.written;
  }
  if (TDbStatus s = db.SaveNames(); !s) static_cast<TToolResult&>(result) = ToolFailure(s.detail());
  return result;
}

}  // namespace kelvra
