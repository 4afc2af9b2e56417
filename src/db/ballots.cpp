#include "db/ballots.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

struct TBallotFiles {
  std::uint8_t type;
  std::string_view two_move, full;
};

constexpr std::array<TBallotFiles, 8> kBallotTable = {{
    {kRussian, "2move.ksd", "fly.ksd"},
    {kEnglish, "2move.ksd", "3move.ksd"},
    {kBrazilian, "2move.ksd", "fly.ksd"},
    {kPool, "2move.ksd", "fly.ksd"},
    {kItalian, "italianA.ksd", "italianB.ksd"},
    {kCzech, "2move.ksd", ""},
    {kSpanish, "2move.ksd", ""},
    {kThai, "2thai.ksd", ""},
}};

// Every line of `plies` half-moves from the start position (moves leading
// to the same position counted once), each as a list of moves.
void Openings(std::uint8_t type, const TBoard& board, bool black, int plies,
              std::vector<TMove>& line, std::vector<std::vector<TMove>>& out) {
  if (static_cast<int>(line.size()) == plies) {
    out.push_back(line);
    return;
  }
  TMoveList moves;
  GenerateMoves(board, black, moves, type);
  removedoublemoves(moves, board, type);
  if (moves.empty() && !line.empty()) {  // the game ended early: keep the line
    out.push_back(line);
    return;
  }
  for (const TMove& m : moves) {
    TBoard next = board;
    MakeMove(m, next, type);
    line.push_back(m);
    Openings(type, next, !black, plies, line, out);
    line.pop_back();
  }
}

}  // namespace

std::string BallotFileName(std::uint8_t type, TBallotKind kind) {
  for (const auto& row : kBallotTable)
    if (row.type == type)
      return std::string(kind == TBallotKind::kTwoMove ? row.two_move : row.full);
  return {};
}

int BallotPlies(std::string_view file_name) {
  return file_name == "2move.ksd" || file_name == "italianA.ksd" || file_name == "2thai.ksd" ? 2
                                                                                             : 3;
}

TBallotLoad LoadBallotGame(const std::filesystem::path& ballots_folder, std::uint8_t type,
                           TBallotKind kind, std::mt19937& rng, TGame& game) {
  const bool has_table_row = std::any_of(kBallotTable.begin(), kBallotTable.end(),
                                         [type](const TBallotFiles& f) { return f.type == type; });
  if (!has_table_row) return TBallotLoad::kNoBallots;
  // A type of the table without a file of this kind has no database to open.
  const std::string name = BallotFileName(type, kind);
  if (name.empty()) return TBallotLoad::kNotFound;
  TKelvraDB db;
  std::error_code ec;
  const auto path = ballots_folder / name;
  if (!std::filesystem::is_regular_file(path, ec)) return TBallotLoad::kNotFound;
  if (!db.Open(path.string(), false)) return TBallotLoad::kNotFound;
  std::vector<int> candidates;
  for (int n = 1; n <= db.Size(); ++n) {
    TQuickGameHeader header;
    if (db.ReadHeader(n, header) && header.Header.TypeOfGame == type) candidates.push_back(n);
  }
  if (candidates.empty()) return TBallotLoad::kNoGames;
  std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
  TGame loaded;
  if (!db.ReadGame(candidates[pick(rng)], false, loaded)) return TBallotLoad::kNotFound;
  loaded.DBGameNo = 0;
  loaded.DBName.clear();
  loaded.Header.TypeOfGame = type;
  GoToLineEnd(loaded);
  game = std::move(loaded);
  return TBallotLoad::kLoaded;
}

bool MakeBallotDatabases(const std::filesystem::path& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::vector<std::string> files;
  for (const auto& row : kBallotTable)
    for (std::string_view f : {row.two_move, row.full})
      if (!f.empty() && std::find(files.begin(), files.end(), f) == files.end())
        files.emplace_back(f);
  for (const std::string& file : files) {
    const auto final_path = folder / file;
    const TDbStatus made =
        CreateDatabaseAtomically(final_path.string(), [&](TKelvraDB& db) -> TDbStatus {
          TDbStatus written;
          for (const auto& row : kBallotTable) {
            if (row.two_move != file && row.full != file) continue;
            const TBoard start = StartPosition(row.type);
            std::vector<std::vector<TMove>> lines;
            std::vector<TMove> line;
            Openings(row.type, start, false, BallotPlies(file), line, lines);
            for (const auto& l : lines) {
              TGame game;
              ClearGame(game, row.type);
              game.StartBoard = PackBoard(start);
              game.Tournament = BallotPlies(file) == 2 ? "2-move ballot" : "3-move ballot";
              int node = 0;
              for (const TMove& m : l) node = AddMove(game, m, node, true);
              if (written) written = db.WriteGame(game, 0, false);
            }
          }
          return written;
        });
    if (!made) {
      error = "cannot write " + final_path.string() + ": " + made.detail();
      return false;
    }
  }
  return true;
}

}  // namespace kelvra
