// Endgame database commands: egdb-gen (generate and compress the files of a
// game type), egdb-plan (its levels and parts, for batch systems) and
// egdb-probe (the stored value of a position).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "cli/cli_util.h"
#include "cli/interrupt.h"
#include "cli/program_folder.h"
#include "cli/progress_bar.h"
#include "cli/registry.h"
#include "endgame/edb.h"
#include "endgame/edb_gen.h"
#include "endgame/edb_index.h"
#include "game/fen.h"
#include "game/notation.h"
#include "rules/maskgen.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

// Where the databases are: --dir, else the program folder's "ED".
struct EdbLocation {
  std::string dir;
  std::string home;

  fs::path Root() const { return EdbRoot(dir, ProgramFolder(home)); }
  void AddOptions(CLI::App* command) {
    command->add_option("--dir", dir,
                        "Database root folder (EDPath), holding one folder per game type; "
                        "default: the program folder's ED");
    AddHomeOption(*command, home);
  }
};

std::uint8_t TypeOf(const std::string& text) {
  const std::uint8_t type = TypeArgument(text);
  if (!HasMaskGenerator(type))
    throw InputError(std::string(GameTypeName[type]) + " has no endgame databases");
  return type;
}

struct GenArgs {
  CLI::App* command = nullptr;
  EdbLocation where;
  std::string type_text, part, log_dir;
  int pieces = 0, threads = 1;
  bool verbose = false;
  bool mtw = false, no_generate = false, no_compress = false, skip_res_cnt = false;
  bool skip_busy = false;
  int lock_stale = 600;
  std::size_t keep_mb = 600;
};

int RunGen(const GenArgs& args, Streams s) {
  const std::uint8_t type = TypeOf(args.type_text);
  int w = 0, b = 0;
  if (!args.part.empty()) {
    if (std::sscanf(args.part.c_str(), "%d,%d", &w, &b) != 2 || w < 1 || b < 1 || w > 10 || b > 10)
      throw InputError("--part wants W,B with 1..10 pieces on each side, not \"" + args.part +
                       "\"");
  } else if (args.pieces < 2 || args.pieces > 10) {
    throw InputError("--pieces wants 2..10 (or give --part W,B)");
  }

  TEdbGenOptions o;
  o.type = type;
  o.root = args.where.Root();
  o.mtw = args.mtw;
  o.threads = args.threads;
  o.generate = !args.no_generate;
  o.compress = !args.no_compress;
  o.skip_res_cnt = args.skip_res_cnt;
  o.log_folder = args.log_dir;
  o.keep_mb = args.keep_mb;
  // The generator's log lines go to its log file (with --log-dir) and, with
  // --verbose, to stdout; the terminal shows one progress bar.
  TProgressBar bar(s, "generating", "positions");
  if (args.verbose)
    o.on_log = [&s, &bar](const std::string& line) {
      bar.Clear();
      s.out << line << '\n' << std::flush;
    };
  if (bar.Shown())
    o.on_advance = [&bar](std::uint64_t done, std::uint64_t total) {
      bar.Update(static_cast<double>(done), static_cast<double>(total));
    };
  o.square_name = [type](int square) { return SquareName(square, type, true); };
  o.cancel = &InterruptFlag();
  o.skip_busy = args.skip_busy;
  o.lock_stale = std::chrono::seconds(args.lock_stale);
  // Other processes writing the same folder: always said, on stderr.
  o.on_note = [&s, &bar](const std::string& line) {
    bar.Clear();
    s.err << "kelvra-cli: " << line << '\n' << std::flush;
  };

  const TEdbGenResult r =
      args.part.empty() ? EdbGenerateAll(o, args.pieces) : EdbGeneratePart(o, w, b);
  bar.Clear();
  if (InterruptRequested())
    throw Interrupted(
        "generation stopped; the finished slices are kept and the same command goes on with "
        "the rest");
  bar.Finish("generated " + std::to_string(r.stats.pairs) + " slice pairs");
  s.out << "total pairs " << r.stats.pairs << " positions " << r.stats.positions << " files "
        << r.stats.file_bytes << " bytes\n";
  if (r.stats.skipped > 0)
    s.err << "kelvra-cli: " << r.stats.skipped
          << " slice pairs were left to the processes writing them\n";
  if (!r.ok) {
    s.err << "kelvra-cli: " << r.message << '\n';
    return 1;
  }
  return 0;
}

struct PlanArgs {
  CLI::App* command = nullptr;
  std::string type_text;
  int pieces = 0;
  bool slices = false;
};

// One line per part: "<level> <w>,<b>" (the --part argument); with --slices
// one line per slice pair instead, its file name added.
int RunPlan(const PlanArgs& args, Streams s) {
  const std::uint8_t type = TypeOf(args.type_text);
  if (type == kFrisian || type == kCanadian)
    throw InputError(std::string(GameTypeName[type]) + " has no endgame databases");
  if (args.pieces < 2 || args.pieces > 10) throw InputError("--pieces wants 2..10");
  for (const TEdbPlanPart& part : EdbGenerationPlan(type, args.pieces)) {
    const std::string head =
        std::to_string(part.level) + " " + std::to_string(part.w) + "," + std::to_string(part.b);
    if (!args.slices) {
      s.out << head << '\n';
      continue;
    }
    for (const TSlice& slice : part.slices) s.out << head << ' ' << SliceFileName(slice) << '\n';
  }
  return 0;
}

struct ProbeArgs {
  CLI::App* command = nullptr;
  EdbLocation where;
  std::string type_text, fen_text;
};

int RunProbe(const ProbeArgs& args, Streams s) {
  const std::uint8_t type = TypeOf(args.type_text);
  const FenPosition parsed = PositionArgument(type, true, args.fen_text);
  // The databases see every position with the side to move as White.
  TBitBoard64 pos = BoardToBit64(parsed.board, type);
  if (parsed.black_to_move) MirrorMasks(pos, type);

  // A missing folder is a mistyped path, not a position without a value.
  const fs::path root = args.where.Root();
  if (!fs::is_directory(root)) throw InputError("no endgame database folder " + root.string());
  TEndgameDb db;
  db.EDPath = root.string();
  int wdl = -1, mtw = -1;
  if (int v; EdbSolve(db, pos, type, TEdbKind::Wdl, v)) wdl = v;
  if (int v; EdbSolve(db, pos, type, TEdbKind::Mtw, v)) {
    mtw = v;
    if (wdl < 0) wdl = v == 0 ? 0 : 2 - v % 2;
  }
  static const char* const kNames[] = {"draw", "loss", "win"};
  s.out << "wdl " << (wdl < 0 ? "unknown" : kNames[wdl]) << '\n';
  if (mtw >= 0) s.out << "mtw " << mtw << '\n';
  return 0;
}

}  // namespace

void RegisterEndgameCommands(CLI::App& app, CommandRegistry& registry) {
  auto gen = std::make_shared<GenArgs>();
  gen->command = app.add_subcommand(
      "egdb-gen", "Generate and compress the endgame databases of a game type (WDL, or MTW)");
  AddTypeOption(*gen->command, gen->type_text)->required();
  gen->command->add_option("--pieces", gen->pieces, "Every slice of 2..N pieces");
  gen->command->add_option("--part", gen->part, "Only the slices of W against B pieces: W,B");
  gen->command->add_flag("--mtw", gen->mtw, "Distance-to-win (MTW) files instead of WDL");
  AddThreadsOption(*gen->command, gen->threads, 16, "Workers");
  gen->command->add_option("--log-dir", gen->log_dir,
                           "Write the run's log as log<n>.txt into this folder (default: no log)");
  gen->command->add_flag("--verbose", gen->verbose, "Print the generator's log lines");
  gen->command->add_flag("--no-generate", gen->no_generate,
                         "Do not resolve slices without working files");
  gen->command->add_flag("--no-compress", gen->no_compress, "Keep the working files only");
  gen->command->add_flag("--skip-res-cnt", gen->skip_res_cnt,
                         "Do not count the resolved positions");
  gen->command->add_option("--keep-mb", gen->keep_mb,
                           "Megabytes of working arrays kept between slices (0: none)");
  gen->command->add_flag("--skip-busy", gen->skip_busy,
                         "Skip the slices another process is writing instead of waiting");
  gen->command
      ->add_option("--lock-stale", gen->lock_stale,
                   "Seconds after which another host's lock that is no longer refreshed counts "
                   "as left by a dead process")
      ->check(CLI::Range(10, 86400));
  gen->where.AddOptions(gen->command);
  registry.Add(gen->command, [gen](Streams s) { return RunGen(*gen, s); });

  auto plan = std::make_shared<PlanArgs>();
  plan->command = app.add_subcommand(
      "egdb-plan",
      "The generation's levels and the parts of each level, one \"level W,B\" per line; the "
      "parts of one level can run at once (egdb-gen --part W,B) once the levels below are done");
  AddTypeOption(*plan->command, plan->type_text)->required();
  plan->command->add_option("--pieces", plan->pieces, "Every slice of 2..N pieces")->required();
  plan->command->add_flag("--slices", plan->slices, "One line per slice pair, its file name added");
  registry.Add(plan->command, [plan](Streams s) { return RunPlan(*plan, s); });

  auto probe = std::make_shared<ProbeArgs>();
  probe->command = app.add_subcommand(
      "egdb-probe", "Value of a position in the endgame databases, from the side to move");
  AddTypeOption(*probe->command, probe->type_text)->required();
  AddFenOption(*probe->command, probe->fen_text)->required();
  probe->where.AddOptions(probe->command);
  registry.Add(probe->command, [probe](Streams s) { return RunProbe(*probe, s); });
}

}  // namespace kelvra::cli
