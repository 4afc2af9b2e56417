#include "cli/commands.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <stdexcept>
#include <string>

#include "game/fen.h"
#include "game/notation.h"
#include "rules/movegen.h"
#include "rules/perft.h"

namespace kelvra::cli {
namespace {

constexpr int kExitBadInput = 2;
constexpr int kMaxPerftDepth = 40;

// A bad argument: reported as one line on stderr with exit code 2.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Options shared by the position commands.
struct PositionArgs {
  std::string type_text;
  std::string fen_text;
  bool fen_given = false;
  int depth = 0;
  bool unique = false;
};

struct Position {
  std::uint8_t type = 0;
  TBoard board;
  bool black_to_move = false;
};

Position ResolvePosition(const PositionArgs& args, bool fen_required) {
  Position pos;
  auto type = ParseGameType(args.type_text);
  if (!type) throw InputError("unknown game type \"" + args.type_text + "\" (use 1..12 or a name)");
  pos.type = *type;
  if (!args.fen_given) {
    if (fen_required) throw InputError("--fen is required");
    pos.board = StartPosition(pos.type);
    return pos;
  }
  const std::string_view value = FenValue(args.fen_text);
  if (auto error = CheckFEN(value, pos.type)) throw InputError(*error);
  FenPosition parsed = ParseFEN(value, pos.type);
  pos.board = parsed.board;
  pos.black_to_move = parsed.black_to_move;
  return pos;
}

void CheckDepth(int depth) {
  if (depth < 1 || depth > kMaxPerftDepth)
    throw InputError("depth must be between 1 and " + std::to_string(kMaxPerftDepth));
}

void AddPositionOptions(CLI::App& cmd, PositionArgs& args, bool with_depth) {
  cmd.add_option("--type", args.type_text, "Game type: code 1..12 or name (russian, ...)")
      ->required();
  cmd.add_option("--fen", args.fen_text, "Position: FEN value W:W...:B... or a [FEN \"...\"] line");
  if (with_depth) cmd.add_option("--depth", args.depth, "Depth in half-moves")->required();
}

PerftOptions PerftOptionsOf(const PositionArgs& args) {
  CheckDepth(args.depth);
  PerftOptions options;
  options.unique = args.unique;
  return options;
}

void RunPerft(const PositionArgs& args, std::ostream& out) {
  const Position pos = ResolvePosition(args, false);
  const PerftOptions options = PerftOptionsOf(args);
  std::uint64_t total = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int d = 1; d <= args.depth; ++d) {
    const std::uint64_t nodes = Perft(pos.board, pos.black_to_move, d, pos.type, options);
    total += nodes;
    out << "depth " << d << " nodes " << nodes << '\n' << std::flush;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto nps = static_cast<std::uint64_t>(seconds > 0 ? static_cast<double>(total) / seconds
                                                          : static_cast<double>(total));
  out << "total " << total << " time " << std::fixed << std::setprecision(3) << seconds << " nps "
      << nps << '\n';
}

void RunDivide(const PositionArgs& args, std::ostream& out) {
  const Position pos = ResolvePosition(args, false);
  const PerftOptions options = PerftOptionsOf(args);
  std::uint64_t total = 0;
  for (const auto& entry :
       PerftDivide(pos.board, pos.black_to_move, args.depth, pos.type, options)) {
    out << MoveToPathText(entry.move, pos.type, kStyleFull, "x") << ' ' << entry.nodes << '\n';
    total += entry.nodes;
  }
  out << "total " << total << '\n';
}

void RunMoves(const PositionArgs& args, std::ostream& out) {
  Position pos = ResolvePosition(args, false);
  TMoveList moves;
  GenerateMoves(pos.board, pos.black_to_move, moves, pos.type);
  if (args.unique) removedoublemoves(moves, pos.board, pos.type);
  for (const TMove& m : moves) out << MoveToCaptureList(m, pos.type) << '\n';
}

void RunFen(const PositionArgs& args, std::ostream& out) {
  Position pos = ResolvePosition(args, true);
  out << WriteFEN(pos.board, pos.black_to_move, pos.type) << '\n';
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"kelvra-cli: play, analyse and archive draughts from the command line"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Show help for every command");

  PositionArgs perft_args, divide_args, moves_args, fen_args;
  auto* perft = app.add_subcommand("perft", "Count the leaves of the legal move tree");
  AddPositionOptions(*perft, perft_args, true);
  perft->add_flag("--unique", perft_args.unique,
                  "Count captures that lead to the same position once");
  auto* divide = app.add_subcommand("divide", "Perft count below every root move");
  AddPositionOptions(*divide, divide_args, true);
  divide->add_flag("--unique", divide_args.unique,
                   "Count captures that lead to the same position once");
  auto* moves = app.add_subcommand("moves", "List the legal moves in generation order");
  AddPositionOptions(*moves, moves_args, false);
  moves->add_flag("--unique", moves_args.unique,
                  "List captures that lead to the same position once");
  auto* fen = app.add_subcommand("fen", "Read a FEN and write it back in the program's form");
  AddPositionOptions(*fen, fen_args, false);

  try {
    app.parse(argc, argv);
    perft_args.fen_given = perft->count("--fen") > 0;
    divide_args.fen_given = divide->count("--fen") > 0;
    moves_args.fen_given = moves->count("--fen") > 0;
    fen_args.fen_given = fen->count("--fen") > 0;
    if (perft->parsed())
      RunPerft(perft_args, out);
    else if (divide->parsed())
      RunDivide(divide_args, out);
    else if (moves->parsed())
      RunMoves(moves_args, out);
    else if (fen->parsed())
      RunFen(fen_args, out);
    return 0;
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "kelvra-cli: " << e.what() << '\n';
    return kExitBadInput;
  } catch (const InputError& e) {
    err << "kelvra-cli: " << e.what() << '\n';
    return kExitBadInput;
  }
}

}  // namespace kelvra::cli
