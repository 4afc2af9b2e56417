// Search commands: analyse (root search of a position), play (engine games)
// and bench (a fixed search workload and its speed).

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/interrupt.h"
#include "cli/program_folder.h"
#include "cli/registry.h"
#include "engine/eng_file.h"
#include "engine/engine_params.h"
#include "game/fen.h"
#include "game/pdn.h"
#include "play/book_moves.h"
#include "play/engine_driver.h"
#include "play/engine_game.h"
#include "protocol/hub_client.h"
#include "rules/bitboard64.h"
#include "rules/maskgen.h"
#include "rules/movegen.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

// A new game of the type starting from the position.
void SetUpGame(TGame& game, std::uint8_t type, const FenPosition& position) {
  ClearGame(game, type);
  game.StartBoard = PackBoard(position.board);
  game.CurBoard = position.board;
  game.CurMovPos = 0;
  game.SideToMove = position.black_to_move ? black : white;
  game.Header.FirstMove = game.SideToMove;
}

// The engine settings of the type: the generation asked for (mask search
// where the type has it, unless --engine 0) and the parameter file.
void LoadParams(std::uint8_t type, int engine, const std::string& file, const std::string& home,
                TEngineParams& params) {
  DefaultEngineParams(type, params);
  if (engine == 1 && !HasMaskLayout(type))
    throw InputError("the mask search works on 64-bit masks, which " +
                     std::string(GameTypeName[type]) + " does not fit");
  if (engine == 2 && !HasMaskGenerator(type))
    throw InputError("generation 2 searches on 64-bit masks, which " +
                     std::string(GameTypeName[type]) + " has no move generator for");
  if (engine == 0) params.Engine = kBoardSearch;
  if (engine == 1) params.Engine = kMaskSearch;
  if (engine == 2) params.Engine = kSearch2;
  const fs::path path =
      file.empty() ? DefaultEngineFile(ProgramFolder(home), type) : fs::path(file);
  const TEngReadStatus status = ReadEngine(path, params.EvalFunc);
  if (!status.found) {
    if (params.Engine != kBoardSearch || !file.empty())
      throw InputError("no parameter file " + path.string());
    params.EvalFunc.Name = GameTypeName[type];
    return;
  }
  if (!status.ok())
    throw InputError(path.string() +
                     (status.error_line ? ":" + std::to_string(status.error_line) : "") + ": " +
                     status.error);
}

std::string Notation(const TMove& m, std::uint8_t type) {
  return MoveToText(m, type, kStyleFull, "x");
}

std::string PvText(const TPV& pv, std::uint8_t type) {
  std::string text;
  for (const TMove& m : pv.Mvs) text += (text.empty() ? "" : " ") + Notation(m, type);
  if (pv.Repetition) text += " =";
  return text;
}

std::string Seconds(std::int64_t centiseconds) {
  std::ostringstream s;
  s << centiseconds / 100 << '.' << std::setw(2) << std::setfill('0') << centiseconds % 100;
  return s.str();
}

std::uint64_t PerSecond(std::uint64_t n, std::int64_t centiseconds) {
  return centiseconds > 0 ? n * 100 / static_cast<std::uint64_t>(centiseconds) : n * 100;
}

// A failure inside the engine: its text on stderr, exit code 1.
int EngineFailed(const TEngineResult& result, Streams s) {
  s.err << "kelvra-cli: " << result.error << '\n';
  return 1;
}

// ---------------------------------------------------------------------------
// analyse

struct AnalyseArgs {
  CLI::App* command = nullptr;
  std::string type_text, fen, home, edb;
  double seconds = 0;
  int depth = 0;
  bool all = false;
  int threads = 1;
  int hash = 128;
  std::string engine;  // "0", "1", "hub:PATH[,arg...]" or empty
};

// analyse with an outside Hub engine: the same lines, from its progress
// lines; its moves are written in our notation once checked.
int RunHubAnalyse(const AnalyseArgs& args, const THubEngineCommand& program, std::uint8_t type,
                  const FenPosition& position, bool timed, Streams s) {
  THubOptions options;
  options.program = program;
  options.type = type;
  options.cancel = &InterruptFlag();
  options.params = {{"threads", std::to_string(args.threads)}, {"hash", std::to_string(args.hash)}};
  THubEngine engine(options);
  if (const std::string error = engine.Start(); !error.empty())
    throw InputError("engine " + program.path + ": " + error);
  TGame game;
  SetUpGame(game, type, position);
  TMoveList legal;
  GenerateMoves(game.CurBoard, game.SideToMove == black, legal, type);
  if (legal.empty()) {
    s.out << "bestmove none\n";
    return 0;
  }
  if (std::string error = engine.NewGame(); !error.empty())
    throw InputError("engine " + program.path + ": " + error);
  THubLimits limits;
  limits.analyse = true;
  if (timed)
    limits.move_time = args.seconds;
  else
    limits.depth = args.depth;
  const THubMoveResult r = engine.Think(game, limits, [&](const THubInfo& info) {
    char score[32] = "?";
    if (info.score) std::snprintf(score, sizeof score, "%.2f", *info.score);
    const auto cs = static_cast<std::int64_t>(info.seconds * 100);
    s.out << "depth " << info.depth << " score " << score << " nodes " << info.nodes << " nps "
          << PerSecond(info.nodes, cs) << " time " << Seconds(cs) << " pv " << info.pv << '\n'
          << std::flush;
  });
  engine.Quit();
  if (r.failure == THubFailure::None)
    s.out << "bestmove " << Notation(r.move, type) << '\n' << std::flush;
  if (r.failure == THubFailure::Stopped || InterruptRequested()) {
    s.err << "kelvra-cli: analysis stopped\n";
    return kExitInterrupted;
  }
  if (r.failure != THubFailure::None) {
    s.err << "kelvra-cli: engine " << program.path << ": " << r.reason << '\n';
    return 1;
  }
  return 0;
}

int RunAnalyse(const AnalyseArgs& args, Streams s) {
  const std::uint8_t type = TypeArgument(args.type_text);
  const bool timed = args.command->count("--time") > 0;
  const bool deep = args.command->count("--depth") > 0;
  if (timed == deep) throw InputError("give either --time SECONDS or --depth D");
  if (timed && !(args.seconds > 0)) throw InputError("--time must be above 0");
  if (deep && (args.depth < 1 || args.depth > 99)) throw InputError("--depth must be 1..99");
  const FenPosition position = PositionArgument(type, args.command->count("--fen") > 0, args.fen);
  if (const auto program = ParseHubEngineCommand(args.engine)) {
    InstallInterruptHandler();
    return RunHubAnalyse(args, *program, type, position, timed, s);
  }
  // "2" may carry the rules and weights that match --generation takes.
  const bool generation2_text =
      args.engine.size() > 1 && args.engine[0] == '2' &&
      (args.engine[1] == '+' || args.engine[1] == '-' || args.engine[1] == '=');
  if (!args.engine.empty() && args.engine != "0" && args.engine != "1" && args.engine != "2" &&
      !generation2_text)
    throw InputError(
        "--engine must be 0, 1, 2 (2+RULE, 2-RULE, 2=FILE.kpw as in match) or "
        "hub:PATH[,arg...]");
  if (!args.edb.empty() && !fs::is_directory(args.edb))
    throw InputError("no endgame database folder " + args.edb);
  auto params = std::make_unique<TEngineParams>();
  LoadParams(type, args.engine.empty() ? -1 : args.engine[0] - '0', "", args.home, *params);
  if (generation2_text) {
    ApplyGeneration(type, args.engine, ProgramFolder(args.home), *params, s);
  } else if (const std::string problem =
                 LoadSearch2Weights(ProgramFolder(args.home), type, *params);
             !problem.empty()) {
    s.err << "kelvra-cli: " << problem << '\n';
  }

  TEngineOptions options;
  options.hash_megabytes = args.hash;
  options.threads = args.threads;
  options.program_folder = ProgramFolder(args.home);
  options.edb_folder = args.edb;
  auto engine = std::make_unique<TEngineDriver>(options);
  TGame game;
  SetUpGame(game, type, position);

  TEngineRequest request;
  request.task = TEngineTask::Search;
  request.params = *params;
  request.analyse_all = args.all;
  if (timed) {
    request.hard_limit = std::max<std::int64_t>(1, static_cast<std::int64_t>(args.seconds * 100));
    request.soft_limit = 2 * request.hard_limit;  // halved: no new iteration after the time
    request.depth_limit = 99;
  } else {
    request.depth_limit = args.depth;
  }
  // Ctrl+C ends the search with the best move found so far.
  TEngineResult result;
  {
    TEngineDriver* const driver = engine.get();
    const StopOnInterrupt stop([driver] { driver->StopThinking(); });
    result = engine->Think(game, request, [&](TProgressEvent event, const TAnalysisInfo& info) {
      if (event != TProgressEvent::Iteration || info.Moves.empty()) return;
      const TRootMoveInfo& first = info.Moves.front();
      s.out << "depth " << info.CompletedDepth << " score " << EvalText(first.Eval) << " nodes "
            << info.Nodes << " nps " << PerSecond(info.Nodes, info.Elapsed) << " time "
            << Seconds(info.Elapsed) << " pv " << PvText(first.PV, type) << '\n';
      if (args.all)
        for (const TRootMoveInfo& e : info.Moves)
          s.out << "move " << Notation(e.move, type) << " score " << EvalText(e.Eval) << " pv "
                << PvText(e.PV, type) << '\n';
      // Each line reaches a pipe or file as soon as it is computed.
      s.out.flush();
    });
  }
  if (!result.error.empty()) return EngineFailed(result, s);
  s.out << "bestmove " << (result.has_move ? Notation(result.move, type) : "none") << '\n'
        << std::flush;
  if (InterruptRequested()) {
    s.err << "kelvra-cli: analysis stopped; the best move found so far is above\n";
    return kExitInterrupted;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// play

struct PlayArgs {
  CLI::App* command = nullptr;
  std::string type_text, fen, home, level, white_file, black_file, out_path, book, edb;
  int book_level = 2;
  int games = 2;
  double per_move = 0;
  double minutes = 0;
  int threads = 1;
  int hash = 64;
};

int ParseLevel(const std::string& text) {
  if (text == "grandmaster") return kLevelGrandmaster;
  if (text == "master") return kLevelMaster;
  if (text == "candidate") return kLevelCandidate;
  if (text == "1") return kLevel1;
  if (text == "2") return kLevel2;
  if (text == "3") return kLevel3;
  try {
    std::size_t used = 0;
    const int depth = std::stoi(text, &used);
    if (used == text.size() && depth >= 5 && depth <= 99) return depth;
  } catch (const std::exception&) {
  }
  throw InputError("--level takes grandmaster, master, candidate, 1, 2, 3 or a depth 5..99");
}

int RunPlay(const PlayArgs& args, std::ostream& out) {
  const std::uint8_t type = TypeArgument(args.type_text);
  const bool by_level = args.command->count("--level") > 0;
  const bool by_move = args.command->count("--time-per-move") > 0;
  const bool by_game = args.command->count("--minutes") > 0;
  if (!by_level && !by_move && !by_game)
    throw InputError("give --level, --time-per-move or --minutes");
  if (by_move && by_game) throw InputError("give --time-per-move or --minutes, not both");
  if (by_move && !(args.per_move > 0)) throw InputError("--time-per-move must be above 0");
  if (by_game && !(args.minutes > 0)) throw InputError("--minutes must be above 0");
  if (args.games < 1) throw InputError("--games must be at least 1");
  const int level = by_level ? ParseLevel(args.level) : kLevelGrandmaster;
  TTimeControl control = PerMove(100000000);  // by level only: the depth decides
  if (by_move) control = PerMove(static_cast<std::int32_t>(args.per_move * 100));
  if (by_game) control = SuddenDeath(static_cast<std::int32_t>(args.minutes * 6000));
  const FenPosition position = PositionArgument(type, args.command->count("--fen") > 0, args.fen);

  // Engine A plays White in odd games, engine B in even ones.
  auto a = std::make_unique<TEngineParams>();
  auto b = std::make_unique<TEngineParams>();
  LoadParams(type, -1, args.white_file, args.home, *a);
  LoadParams(type, -1, args.black_file, args.home, *b);

  // Both engines take their opening moves from the book when one is given.
  TBook book;
  if (!args.book.empty()) {
    if (args.book_level < 0 || args.book_level > 2)
      throw InputError("--book-level must be 0, 1 or 2");
    if (!book.Open(args.book)) throw InputError(book.Error());
    a->UseBook = b->UseBook = true;
  }

  TEngineOptions options;
  options.hash_megabytes = args.hash;
  options.threads = args.threads;
  options.program_folder = ProgramFolder(args.home);
  options.edb_folder = args.edb;
  if (book.IsOpen())
    options.book_hook = MakeBookHook(book, {args.book_level, 15, 12}, std::random_device{}());
  options.notation.capture = "x";
  auto engine = std::make_unique<TEngineDriver>(options);

  int wins = 0, losses = 0, draws = 0;
  auto game = std::make_unique<TGame>();
  for (int g = 1; g <= args.games; ++g) {
    // A signal ends the run between games; every finished game is in the file.
    if (InterruptRequested())
      throw Interrupted("play stopped after " + std::to_string(g - 1) + " games, which are in " +
                        args.out_path);
    const bool a_white = g % 2 == 1;
    const TEngineParams& white_params = a_white ? *a : *b;
    const TEngineParams& black_params = a_white ? *b : *a;
    SetUpGame(*game, type, position);
    game->WhiteName = white_params.EvalFunc.Name;
    game->BlackName = black_params.EvalFunc.Name;
    game->Tournament = "kelvra-cli play";
    game->Header.Round = g;
    {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      game->Header.Date = {static_cast<std::uint8_t>(local.tm_mday),
                           static_cast<std::uint8_t>(local.tm_mon + 1),
                           static_cast<std::uint16_t>(local.tm_year + 1900)};
    }
    TTimeControl clock = control;
    PlayEngineGame(*engine, *game, white_params, black_params, true, clock, level);
    const int result = game->Header.Result;
    const bool white_won = result == kResultWhiteWins || result == kResultWhiteOnTime;
    const bool black_won = result == kResultBlackWins || result == kResultBlackOnTime;
    if (white_won == a_white && (white_won || black_won))
      ++wins;
    else if (white_won || black_won)
      ++losses;
    else
      ++draws;

    // Results as the type writes them: "2-0", "1-1" on the large boards,
    // "1-0", "1/2-1/2" on the 8 x 8 ones.
    TPdnOptions pdn;
    pdn.result_style = GameTypeRules[type].Squares >= 50 ? 1 : 0;
    const std::string text = ExportGamePDN(*game, pdn);
    std::FILE* f = std::fopen(args.out_path.c_str(), "ab");
    bool ok = f != nullptr;
    if (f) {
      ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
      ok &= std::fclose(f) == 0;
    }
    if (!ok) throw InputError("cannot write " + args.out_path);
    out << "game " << g << " " << game->WhiteName << " - " << game->BlackName << " "
        << (result ? std::string(ResultFileText(result, pdn.result_style)) : std::string("*"))
        << " moves " << HalfMovesTo(*game, game->CurMovPos) << '\n';
  }
  out << "+" << wins << " -" << losses << " =" << draws << '\n';
  return 0;
}

// ---------------------------------------------------------------------------
// bench

struct BenchArgs {
  CLI::App* command = nullptr;
  std::string type_text, home;
  std::string engine = "1";
  int threads = 1;
  int depth = 13;
  int hash = 64;
};

struct BenchPosition {
  std::uint8_t type;
  int plies;  // half-moves played from the start position
};

// Start positions of every type with a mask form, and middle games reached
// by a fixed choice of moves.
constexpr BenchPosition kBenchPositions[] = {
    {kRussian, 0}, {kRussian, 10}, {kEnglish, 0},       {kBrazilian, 0},
    {kPool, 0},    {kItalian, 0},  {kInternational, 0}, {kInternational, 12},
    {kCzech, 0},   {kSpanish, 0},  {kSpantsiretti, 0},  {kThai, 0},
};

FenPosition BenchStart(const BenchPosition& bp) {
  FenPosition p{StartPosition(bp.type), false};
  TMoveList moves;
  for (int i = 0; i < bp.plies; ++i) {
    const int n = GenerateMoves(p.board, p.black_to_move, moves, bp.type);
    if (n == 0) break;
    MakeMove(moves[static_cast<std::size_t>(i * 7 % n)], p.board, bp.type);
    p.black_to_move = !p.black_to_move;
  }
  return p;
}

int RunBench(const BenchArgs& args, Streams s) {
  std::ostream& out = s.out;
  std::optional<std::uint8_t> only;
  if (args.command->count("--type")) {
    only = TypeArgument(args.type_text);
    if (!HasMaskLayout(*only))
      throw InputError("bench runs the mask search, which " + std::string(GameTypeName[*only]) +
                       " does not have");
  }
  if (args.depth < 5 || args.depth > 99) throw InputError("--depth must be 5..99");
  const bool generation2 = !args.engine.empty() && args.engine[0] == '2';
  if (args.engine != "1" && !generation2)
    throw InputError("--engine must be 1 or 2 (2+RULE, 2-RULE, 2=FILE.kpw as in match)");
  TEngineOptions options;
  options.hash_megabytes = args.hash;
  options.threads = args.threads;
  auto engine = std::make_unique<TEngineDriver>(options);
  auto params = std::make_unique<TEngineParams>();
  auto game = std::make_unique<TGame>();
  TEngineRequest request;
  request.task = TEngineTask::Search;
  request.depth_limit = args.depth;
  std::uint64_t nodes = 0, visited = 0;
  std::int64_t time = 0;
  const fs::path home = ProgramFolder(args.home);
  for (const BenchPosition& bp : kBenchPositions) {
    if (only && bp.type != *only) continue;
    LoadParams(bp.type, generation2 ? 2 : 1, "", args.home, *params);
    if (generation2) ApplyGeneration(bp.type, args.engine, home, *params, s);
    const FenPosition position = BenchStart(bp);
    SetUpGame(*game, bp.type, position);
    request.params = *params;
    // Search time only: the root search clears the table before its clock starts.
    const TEngineResult r = engine->Think(*game, request);
    if (!r.error.empty()) return EngineFailed(r, s);
    out << GameTypeName[bp.type] << " " << WriteFEN(position.board, position.black_to_move, bp.type)
        << " depth " << r.completed_depth << " nodes " << r.nodes << " visited " << r.visited
        << " time " << Seconds(r.search_time) << " bestmove " << Notation(r.move, bp.type) << '\n';
    nodes += r.nodes;
    visited += r.visited;
    time += r.search_time;
  }
  out << "bench nodes " << nodes << " visited " << visited << " time " << Seconds(time) << " nps "
      << PerSecond(visited, time) << '\n';
  return 0;
}

}  // namespace

void RegisterSearchCommands(CLI::App& app, CommandRegistry& registry) {
  {
    auto args = std::make_shared<AnalyseArgs>();
    auto* c = app.add_subcommand("analyse",
                                 "Search a position: one line per iteration, then the best move");
    args->command = c;
    AddTypeOption(*c, args->type_text)->required();
    AddFenOption(*c, args->fen);
    c->add_option("--time", args->seconds, "Seconds to search");
    c->add_option("--depth", args->depth,
                  "Depth limit (iterations 5, 7, 9, ...; generation 2: 1, 2, 3, ...)");
    c->add_flag("--all", args->all, "Extended analysis: an exact score for every root move");
    AddThreadsOption(*c, args->threads);
    AddHashOption(*c, args->hash);
    c->add_option("--engine", args->engine,
                  "2 generation 2 (2+RULE, 2-RULE, 2=FILE.kpw as in match --generation), 1 the "
                  "mask search, 0 the board search (default: mask "
                  "where possible), or hub:PATH[,arg...] an outside Hub engine");
    AddHomeOption(*c, args->home, "EvalFunc/");
    c->add_option("--edb", args->edb,
                  "Endgame database folder (default: ED in the program folder)");
    registry.Add(c, [args](Streams s) { return RunAnalyse(*args, s); });
  }
  {
    auto args = std::make_shared<PlayArgs>();
    auto* c = app.add_subcommand("play", "Engine against engine; games appended to a PDN file");
    args->command = c;
    AddTypeOption(*c, args->type_text)->required();
    AddFenOption(*c, args->fen, "Start position (default the type's start)");
    c->add_option("--games", args->games, "Number of games, colours alternating (default 2)");
    c->add_option("--level", args->level,
                  "Depth limit: grandmaster, master, candidate, 1, 2, 3 or a depth 5..99");
    c->add_option("--time-per-move", args->per_move, "Seconds per move");
    c->add_option("--minutes", args->minutes, "Minutes per game and side");
    c->add_option("--white", args->white_file, "Parameter file of engine A (White in game 1)");
    c->add_option("--black", args->black_file, "Parameter file of engine B (Black in game 1)");
    c->add_option("--out", args->out_path, "PDN file the games are appended to")->required();
    c->add_option("--book", args->book, "Opening book (.cbk) both engines play from");
    c->add_option("--book-level", args->book_level,
                  "Book moves: 0 best, 1 good, 2 normal (default)");
    AddThreadsOption(*c, args->threads);
    AddHashOption(*c, args->hash);
    AddHomeOption(*c, args->home, "EvalFunc/");
    c->add_option("--edb", args->edb,
                  "Endgame database folder (default: ED in the program folder)");
    registry.Add(c, [args](Streams s) { return RunPlay(*args, s.out); });
  }
  {
    auto args = std::make_shared<BenchArgs>();
    auto* c = app.add_subcommand("bench", "Search fixed positions to a fixed depth; print speed");
    args->command = c;
    AddTypeOption(*c, args->type_text, "Only the positions of this type");
    AddThreadsOption(*c, args->threads);
    c->add_option("--depth", args->depth, "Depth limit (default 13)");
    c->add_option("--engine", args->engine,
                  "1 the mask search (default; its count is the pinned signature), 2 generation 2 "
                  "(2+RULE, 2-RULE, 2=FILE.kpw as in match --generation)");
    AddHashOption(*c, args->hash);
    AddHomeOption(*c, args->home, "EvalFunc/ and Weights/");
    registry.Add(c, [args](Streams s) { return RunBench(*args, s); });
  }
}

}  // namespace kelvra::cli
