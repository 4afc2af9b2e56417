// Opening books and ballot openings: book-build, book-show, new-game.
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "cli/cli_util.h"
#include "cli/program_folder.h"
#include "cli/registry.h"
#include "db/ballots.h"
#include "db/database.h"
#include "engine/book.h"
#include "game/pdn.h"

namespace kelvra::cli {
namespace {

struct BuildArgs {
  std::string db, out;
  int max_moves = 30;  // the opening: deeper books grow large and rarely help
  int min_pieces = 0;
  bool clear = false;
};

int RunBookBuild(const BuildArgs& a, Streams s) {
  if (a.max_moves < 1 || a.max_moves > 255)
    throw InputError("--max-moves must be between 1 and 255");
  if (a.min_pieces < 0 || a.min_pieces > 72)
    throw InputError("--min-pieces must be between 0 and 72");
  TKelvraDB db;
  if (!DatabaseFilesExist(a.db) || !db.Open(a.db, false))
    throw InputError("cannot open the database " + a.db);
  TBookSource source{db.Size(),
                     [&db](int i, TGame& game) { return db.ReadGame(i + 1, false, game).ok(); }};
  TBookBuildOptions options;
  options.max_moves = a.max_moves;
  options.min_pieces = a.min_pieces;
  options.clear = a.clear;
  const bool terminal = &s.err == &std::cerr && ::isatty(STDERR_FILENO);
  if (terminal)
    options.progress = [s](const std::string& phase, int percent) {
      s.err << '\r' << phase << ' ' << percent << "%   " << std::flush;
    };
  const TBookBuildResult r = BuildBook(a.out, source, options);
  if (terminal) s.err << '\n';
  if (!r.ok) {
    s.err << "kelvra-cli: " << r.error << '\n';
    return 1;
  }
  s.out << "games " << r.games << " unreadable " << r.unreadable << " positions " << r.positions
        << " records " << r.records << '\n';
  return 0;
}

struct ShowArgs {
  CLI::App* command = nullptr;
  std::string book, type_text, fen_text;
};

int RunBookShow(const ShowArgs& a, Streams s) {
  const std::uint8_t type = TypeArgument(a.type_text);
  const FenPosition pos = PositionArgument(type, a.command->count("--fen") > 0, a.fen_text);
  TBook book;
  if (!book.Open(a.book)) throw InputError(book.Error());
  TOpenMoves list;
  book.Lookup(type, list, pos.board, pos.black_to_move ? black : white);
  for (const auto& e : list.moves)
    s.out << e.move << ' ' << e.stat << " eval=" << e.eval << " freq=" << int(e.freq)
          << " qual=" << int(e.qual) << " class=" << int(e.col) << '\n';
  if (!list.openposcomm.empty()) s.out << list.openposcomm << '\n';
  return 0;
}

struct NewGameArgs {
  std::string type_text, ballot = "2move", home;
  CLI::App* command = nullptr;
  unsigned seed = 0;
};

int RunNewGame(const NewGameArgs& a, Streams s) {
  const std::uint8_t type = TypeArgument(a.type_text);
  TBallotKind kind;
  if (a.ballot == "2move")
    kind = TBallotKind::kTwoMove;
  else if (a.ballot == "full")
    kind = TBallotKind::kFull;
  else
    throw InputError("--ballot must be 2move or full");
  TGame game;
  ClearGame(game, type);
  game.StartBoard = PackBoard(StartPosition(type));
  game.CurBoard = StartPosition(type);
  std::mt19937 rng(a.command->count("--seed") ? a.seed : std::random_device{}());
  const TBallotLoad loaded =
      LoadBallotGame(ProgramFolder(a.home) / "Ballots", type, kind, rng, game);
  if (loaded == TBallotLoad::kNotFound) {
    s.err << "Not found Ballots database\n";
    return 1;
  }
  game.WhiteName = "Player";
  game.BlackName = "Kelvra";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  game.Header.Date = {static_cast<std::uint8_t>(local.tm_mday),
                      static_cast<std::uint8_t>(local.tm_mon + 1),
                      static_cast<std::uint16_t>(local.tm_year + 1900)};
  s.out << ExportGamePDN(game);
  return 0;
}

}  // namespace

void RegisterBookCommands(CLI::App& app, CommandRegistry& registry) {
  auto build = std::make_shared<BuildArgs>();
  auto* bc = app.add_subcommand("book-build", "Build or extend an opening book from a database");
  bc->add_option("--db", build->db, "Database base name")->required();
  bc->add_option("--out", build->out, "Book file (.cbk)")->required();
  bc->add_option("--max-moves", build->max_moves,
                 "Positions up to this move number (1..255, default 30)");
  bc->add_option("--min-pieces", build->min_pieces, "Only positions with this many pieces");
  bc->add_flag("--clear", build->clear, "Start the counts of the existing book from zero");
  registry.Add(bc, [build](Streams s) { return RunBookBuild(*build, s); });

  auto show = std::make_shared<ShowArgs>();
  show->command = app.add_subcommand("book-show", "List the book moves of a position");
  show->command->add_option("--book", show->book, "Book file (.cbk)")->required();
  AddTypeOption(*show->command, show->type_text)->required();
  AddFenOption(*show->command, show->fen_text, "Position (default: the start position)");
  registry.Add(show->command, [show](Streams s) { return RunBookShow(*show, s); });

  auto ng = std::make_shared<NewGameArgs>();
  ng->command = app.add_subcommand("new-game", "Start a new game from a ballot opening");
  AddTypeOption(*ng->command, ng->type_text)->required();
  ng->command->add_option("--ballot", ng->ballot, "2move or full");
  ng->command->add_option("--seed", ng->seed, "Seed of the random draw");
  AddHomeOption(*ng->command, ng->home, "Ballots/");
  registry.Add(ng->command, [ng](Streams s) { return RunNewGame(*ng, s); });
}

}  // namespace kelvra::cli
