// Commands on one position: perft, divide, moves, fen.

#include <chrono>
#include <cstdint>
#include <iomanip>
#include <memory>
#include <ostream>
#include <string>

#include "cli/cli_util.h"
#include "cli/registry.h"
#include "game/fen.h"
#include "game/notation.h"
#include "rules/maskgen.h"
#include "rules/movegen.h"
#include "rules/perft.h"

namespace kelvra::cli {
namespace {

constexpr int kMaxPerftDepth = 40;

// Options shared by the position commands.
struct PositionArgs {
  CLI::App* command = nullptr;
  std::string type_text;
  std::string fen_text;
  int depth = 0;
  bool unique = false;
  std::string gen = "cell";  // perft: which generator
  bool bulk = false;         // perft: count the last ply without making its moves
};

struct Position {
  std::uint8_t type = 0;
  TBoard board;
  bool black_to_move = false;
};

Position ResolvePosition(const PositionArgs& args, bool fen_required) {
  Position pos;
  pos.type = TypeArgument(args.type_text);
  const bool has_fen = args.command->count("--fen") > 0;
  if (!has_fen && fen_required) throw InputError("--fen is required");
  const FenPosition given = PositionArgument(pos.type, has_fen, args.fen_text);
  pos.board = given.board;
  pos.black_to_move = given.black_to_move;
  return pos;
}

PerftOptions PerftOptionsOf(const PositionArgs& args) {
  if (args.depth < 1 || args.depth > kMaxPerftDepth)
    throw InputError("depth must be between 1 and " + std::to_string(kMaxPerftDepth));
  PerftOptions options;
  options.unique = args.unique;
  return options;
}

int RunPerft(const PositionArgs& args, std::ostream& out) {
  const Position pos = ResolvePosition(args, false);
  const PerftOptions options = PerftOptionsOf(args);
  const bool mask = args.gen == "mask";
  if (mask && !HasMaskGenerator(pos.type))
    throw InputError(std::string("the mask generator does not play ") +
                     std::string(GameTypeName[pos.type]) + "; use --gen cell");
  const MaskPerftOptions mask_options{args.unique, args.bulk};
  std::uint64_t total = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int d = 1; d <= args.depth; ++d) {
    // The cell perft always counts the last ply from the move list.
    const std::uint64_t nodes =
        mask ? PerftMask(pos.board, pos.black_to_move, d, pos.type, mask_options)
             : Perft(pos.board, pos.black_to_move, d, pos.type, options);
    total += nodes;
    out << "depth " << d << " nodes " << nodes << '\n' << std::flush;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto nps = static_cast<std::uint64_t>(seconds > 0 ? static_cast<double>(total) / seconds
                                                          : static_cast<double>(total));
  out << "total " << total << " time " << std::fixed << std::setprecision(3) << seconds << " nps "
      << nps << '\n';
  return 0;
}

int RunDivide(const PositionArgs& args, std::ostream& out) {
  const Position pos = ResolvePosition(args, false);
  const PerftOptions options = PerftOptionsOf(args);
  std::uint64_t total = 0;
  for (const auto& entry :
       PerftDivide(pos.board, pos.black_to_move, args.depth, pos.type, options)) {
    out << MoveToPathText(entry.move, pos.type, kStyleFull, "x") << ' ' << entry.nodes << '\n';
    total += entry.nodes;
  }
  out << "total " << total << '\n';
  return 0;
}

int RunMoves(const PositionArgs& args, std::ostream& out) {
  const Position pos = ResolvePosition(args, false);
  TMoveList moves;
  GenerateMoves(pos.board, pos.black_to_move, moves, pos.type);
  if (args.unique) removedoublemoves(moves, pos.board, pos.type);
  for (const TMove& m : moves) out << MoveToCaptureList(m, pos.type) << '\n';
  return 0;
}

int RunFen(const PositionArgs& args, std::ostream& out) {
  const Position pos = ResolvePosition(args, true);
  out << WriteFEN(pos.board, pos.black_to_move, pos.type) << '\n';
  return 0;
}

// Adds a position command with --type and --fen (and --depth when asked).
std::shared_ptr<PositionArgs> AddPositionCommand(CLI::App& app, const char* name,
                                                 const char* description, bool with_depth) {
  auto args = std::make_shared<PositionArgs>();
  args->command = app.add_subcommand(name, description);
  AddTypeOption(*args->command, args->type_text)->required();
  AddFenOption(*args->command, args->fen_text);
  if (with_depth)
    args->command->add_option("--depth", args->depth, "Depth in half-moves")->required();
  return args;
}

}  // namespace

void RegisterPositionCommands(CLI::App& app, CommandRegistry& registry) {
  auto perft = AddPositionCommand(app, "perft", "Count the leaves of the legal move tree", true);
  perft->command->add_flag("--unique", perft->unique,
                           "Count captures that lead to the same position once");
  perft->command->add_option("--gen", perft->gen, "Move generator: cell (default) or mask")
      ->check(CLI::IsMember({"cell", "mask"}));
  perft->command->add_flag("--bulk", perft->bulk,
                           "Count the last ply without making its moves (same totals)");
  registry.Add(perft->command, [perft](Streams s) { return RunPerft(*perft, s.out); });

  auto divide = AddPositionCommand(app, "divide", "Perft count below every root move", true);
  divide->command->add_flag("--unique", divide->unique,
                            "Count captures that lead to the same position once");
  registry.Add(divide->command, [divide](Streams s) { return RunDivide(*divide, s.out); });

  auto moves = AddPositionCommand(app, "moves", "List the legal moves in generation order", false);
  moves->command->add_flag("--unique", moves->unique,
                           "List captures that lead to the same position once");
  registry.Add(moves->command, [moves](Streams s) { return RunMoves(*moves, s.out); });

  auto fen = AddPositionCommand(app, "fen", "Read a FEN and write it in the program's form", false);
  registry.Add(fen->command, [fen](Streams s) { return RunFen(*fen, s.out); });
}

}  // namespace kelvra::cli
