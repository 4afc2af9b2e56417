// Engine commands: eval (static evaluation of a position).

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>

#include "cli/cli_util.h"
#include "cli/program_folder.h"
#include "cli/registry.h"
#include "engine/eng_file.h"
#include "engine/engine_params.h"
#include "engine/eval.h"
#include "game/fen.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

struct EvalArgs {
  CLI::App* command = nullptr;
  std::string type_text;
  std::string fen_text;
  std::string params_path;
  std::string home;
};

int RunEval(const EvalArgs& args, std::ostream& out) {
  const std::uint8_t type = TypeArgument(args.type_text);
  if (!HasMaskLayout(type))
    throw InputError("the evaluation works on 64-bit masks, which " +
                     std::string(GameTypeName[type]) + " does not fit");
  const FenPosition pos = PositionArgument(type, args.command->count("--fen") > 0, args.fen_text);
  const TBoard& board = pos.board;
  const bool black_to_move = pos.black_to_move;

  const fs::path path = args.params_path.empty() ? DefaultEngineFile(ProgramFolder(args.home), type)
                                                 : fs::path(args.params_path);
  auto params = std::make_unique<TEvalFuncNew>();
  const TEngReadStatus status = ReadEngine(path, *params);
  if (!status.found) throw InputError("no parameter file " + path.string());
  if (!status.ok())
    throw InputError(path.string() +
                     (status.error_line ? ":" + std::to_string(status.error_line) : "") + ": " +
                     status.error);

  // The search evaluates every position with the side to move as White.
  TBitBoard64 masks = BoardToBit64(board, type);
  if (black_to_move) MirrorMasks(masks, type);
  const int stage = GetStage(masks, *params);
  out << "stage " << stage << " score " << Evaluate(masks, 1, stage, type, *params) << '\n';
  return 0;
}

}  // namespace

void RegisterEngineCommands(CLI::App& app, CommandRegistry& registry) {
  auto args = std::make_shared<EvalArgs>();
  args->command = app.add_subcommand(
      "eval", "Static evaluation of a position from the side to move: stage and score");
  AddTypeOption(*args->command, args->type_text)->required();
  AddFenOption(*args->command, args->fen_text);
  args->command->add_option("--params", args->params_path,
                            "Parameter file (.eng); default EvalFunc/<Type>/<Type>.eng");
  AddHomeOption(*args->command, args->home, "EvalFunc/");
  registry.Add(args->command, [args](Streams s) { return RunEval(*args, s.out); });
}

}  // namespace kelvra::cli
