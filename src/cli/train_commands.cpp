// Training of generation 2's learned evaluation: selfplay, train.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/interrupt.h"
#include "cli/program_folder.h"
#include "cli/registry.h"
#include "cli/shard.h"
#include "engine/eng_file.h"
#include "engine/engine_params.h"
#include "engine/train.h"
#include "play/selfplay.h"
#include "rules/maskgen.h"

namespace kelvra::cli {
namespace {

// Progress goes out only when the error stream is the real std::cerr and that is a terminal, so
// redirected or captured streams get no carriage-return updates.
bool ShowProgress(Streams s) {
  return &s.err == &std::cerr && ::isatty(STDERR_FILENO);
}

// Elapsed wall time in seconds from the monotonic clock, used for the timings printed after
// self-play and after each training epoch.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CLI11 fills these from the selfplay options; the defaults are the ones the help texts quote, and
// shard stays empty unless --shard is given.
struct SelfPlayArgs {
  std::string type_text, out, weights, home, shard;
  int games = 100, depth = 6, random_plies = 8, max_plies = 300, threads = 2;
  std::uint64_t seed = 1;
};

// Checks the arguments, builds a generation 2 parameter set from the program folder, then plays
// into a.out; the printed total adds the games already in the file to those played now.
int RunSelfPlayCommand(const SelfPlayArgs& a, Streams s) {
  const std::uint8_t type = TypeArgument(a.type_text);
  // Only a type with a mask generator can play generation 2.
  if (!HasMaskGenerator(type))
    throw InputError("self-play needs generation 2, which " + std::string(GameTypeName[type]) +
                     " does not have");
  if (a.games < 1 || a.games > 10000000) throw InputError("--games must be 1..10000000");
  if (a.depth < 1 || a.depth > 30) throw InputError("--depth must be 1..30");
  if (a.random_plies < 0 || a.random_plies > 40) throw InputError("--random-plies must be 0..40");
  if (a.max_plies < 10 || a.max_plies > 1000) throw InputError("--max-plies must be 10..1000");
  // Held by shared_ptr because the same parameter set goes on to the self-play options as
  // o.params.
  auto params = std::make_shared<TEngineParams>();
  DefaultEngineParams(type, *params);
  const std::filesystem::path home = ProgramFolder(a.home);
  // The parameter file must read even when the weights come from elsewhere, since it fills
  // EvalFunc.
  const TEngReadStatus st = ReadEngine(DefaultEngineFile(home, type), params->EvalFunc);
  if (!st.ok()) throw InputError("no parameter file " + DefaultEngineFile(home, type).string());
  params->Engine = kSearch2;
  // Three weight sources: "none" clears the weights so the parameter set alone is used, a path
  // reads that file, and an empty option loads the default from the program folder.
  if (a.weights == "none") {
    params->Weights.reset();
  } else if (!a.weights.empty()) {
    auto w = std::make_shared<TPatternWeights>();
    if (const std::string e = ReadPatternWeights(a.weights, type, *w); !e.empty())
      throw InputError(e);
    params->Weights = std::move(w);
  } else if (const std::string problem = LoadSearch2Weights(home, type, *params);
             !problem.empty()) {
    throw InputError(problem);
  }

  // Installed before the games start so that the flag o.stop points at can be set while they run.
  InstallInterruptHandler();
  TSelfPlayOptions o;
  o.type = type;
  o.games = a.games;
  // With --shard, --games is the size of the whole run. For example, --games 10 --shard 2/3 gives
  // range 4..6, so first_game is 4 and games is 6, the last number rather than a count.
  if (!a.shard.empty()) {
    const ShardRange range = RangeOfShard(a.games, ParseShard(a.shard));
    o.first_game = range.first;
    o.games = range.last;
  }
  o.depth = a.depth;
  o.random_plies = a.random_plies;
  o.max_plies = a.max_plies;
  o.threads = a.threads;
  o.seed = a.seed;
  o.params = params;
  o.stop = &InterruptFlag();
  const bool shown = ShowProgress(s);
  // Captures s and shown by reference; both stay valid while this function runs. The \r redraws a
  // single line.
  o.progress = [&](int done, int total) {
    if (shown) s.err << "\rgames " << done << "/" << total << std::flush;
  };
  const auto start = std::chrono::steady_clock::now();
  const TSelfPlayResult r = RunSelfPlay(a.out, o);
  // Ends the \r progress line before an error or the summary is written.
  if (shown) s.err << '\n';
  if (!r.error.empty()) throw InputError(r.error);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", SecondsSince(start));
  s.out << "games " << r.games_before + r.games_played << " (" << r.games_played
        << " this run) positions " << r.positions << " seconds " << seconds << '\n';
  // A stopped run still prints its summary and only then throws Interrupted, so the counts of the
  // kept games are reported.
  if (r.stopped)
    throw Interrupted(
        "self-play stopped; the finished games are kept, run the same command "
        "again to go on");
  return 0;
}

// games stays 0 unless --games is given, and 0 skips the completeness check.
struct MergeSelfPlayArgs {
  std::string type_text, out;
  std::vector<std::string> parts;
  int games = 0;
};

// Joins the self-play files of the shards of one run: every game number
// once (a game found in two parts must be the same game), in number order,
// written under a temporary name and renamed when complete. A part that is
// missing or does not read, or (with --games) a game number no part has,
// fails the merge and is named.
int RunMergeSelfPlay(const MergeSelfPlayArgs& a, Streams s) {
  const std::uint8_t type = TypeArgument(a.type_text);
  if (a.parts.empty()) throw InputError("give the self-play files of the parts");
  if (a.games < 0) throw InputError("--games must be at least 0");
  // all is ordered by game number, which gives the output its number order; source keeps the part
  // each number first came from, for the mismatch message.
  std::map<std::uint32_t, TSelfPlayGame> all;
  std::map<std::uint32_t, std::string> source;
  int twice = 0;
  for (const std::string& part : a.parts) {
    std::error_code ec;
    // The error_code overload makes an unreadable path report as a missing part instead of
    // throwing.
    if (!std::filesystem::is_regular_file(part, ec)) throw InputError("missing part " + part);
    std::vector<TSelfPlayGame> games;
    if (const std::string e = ReadSelfPlayFile(part, type, games); !e.empty())
      throw InputError(part + ": " + e);
    // Each g is moved out of this part's vector, which is not used again after the loop.
    for (TSelfPlayGame& g : games) {
      const auto it = all.find(g.number);
      if (it == all.end()) {
        source[g.number] = part;
        all.emplace(g.number, std::move(g));
        continue;
      }
      // Two copies count as one game only when they have the same length and every position
      // matches in pos, score and result; the four-iterator std::equal also compares the lengths.
      const auto same = [](const TTrainPosition& x, const TTrainPosition& y) {
        return x.pos == y.pos && x.score == y.score && x.result == y.result;
      };
      if (!std::equal(it->second.positions.begin(), it->second.positions.end(), g.positions.begin(),
                      g.positions.end(), same))
        throw InputError("game " + std::to_string(g.number) + " differs between " +
                         source[g.number] + " and " + part);
      // The first copy stays in all and the later one is dropped; twice feeds the closing report.
      ++twice;
    }
  }
  // For example, --games 5 with parts holding 1, 2 and 4 gives missing 3 and 5, and the message "2
  // of the 5 games are in no part (3, 5)". At most ten numbers are listed, followed by ", ...".
  if (a.games > 0) {
    std::vector<int> missing;
    for (int n = 1; n <= a.games; ++n)
      if (!all.contains(static_cast<std::uint32_t>(n))) missing.push_back(n);
    if (!missing.empty()) {
      std::string list;
      for (std::size_t i = 0; i < missing.size() && i < 10; ++i)
        list += (i ? ", " : "") + std::to_string(missing[i]);
      if (missing.size() > 10) list += ", ...";
      throw InputError(std::to_string(missing.size()) + " of the " + std::to_string(a.games) +
                       " games are in no part (" + list + ")");
    }
  }
  // Writes to OUT.tmp, removing any leftover first, and touches OUT only by the rename after the
  // writer's scope ends, so a failed merge leaves OUT as it was.
  const std::filesystem::path out = a.out;
  std::filesystem::path temp = out;
  temp += ".tmp";
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  std::size_t positions = 0;
  {
    TSelfPlayWriter writer;
    std::vector<std::uint32_t> none;
    if (const std::string e = writer.Open(temp, type, none); !e.empty()) throw InputError(e);
    // Iterating the map appends games in ascending number; positions sums their lengths for the
    // report.
    for (const auto& [number, g] : all) {
      if (const std::string e = writer.Append(g); !e.empty()) {
        std::filesystem::remove(temp, ec);
        throw InputError(e);
      }
      positions += g.positions.size();
    }
  }
  // If the rename fails, the finished temporary file is left in place and the error names OUT.
  std::filesystem::rename(temp, out, ec);
  if (ec) throw InputError("cannot write " + a.out + ": " + ec.message());
  s.out << "merged " << all.size() << " games, positions " << positions;
  if (twice > 0) s.out << ", " << twice << " found twice and kept once";
  s.out << '\n';
  return 0;
}

// An empty state means OUT.state; options holds the training settings that TTrainer receives
// unchanged.
struct TrainArgs {
  std::string type_text, out, init, state;
  std::vector<std::string> data;
  TTrainOptions options;
  bool resume = false;
};

// Sets the start weights or loads a saved state, adds every data file's games, then runs epochs
// until o.epochs have been done in total, saving the state and writing the weights after each
// epoch.
int RunTrainCommand(const TrainArgs& a, Streams s) {
  const std::uint8_t type = TypeArgument(a.type_text);
  if (!HasMaskLayout(type))
    throw InputError(std::string(GameTypeName[type]) + " has no learned evaluation");
  const TTrainOptions& o = a.options;
  if (o.epochs < 1 || o.epochs > 10000) throw InputError("--epochs must be 1..10000");
  if (o.batch < 1 || o.batch > 1000000) throw InputError("--batch must be 1..1000000");
  // The negated comparisons make a NaN rate, l2, scale or score share fail too.
  if (!(o.rate > 0) || !(o.l2 >= 0) || !(o.scale > 0) || !(o.score_share >= 0) ||
      !(o.score_share <= 1))
    throw InputError("--rate and --scale must be above 0, --l2 at least 0, --score-share 0..1");
  const std::filesystem::path state = a.state.empty() ? a.out + ".state" : a.state;

  TTrainer trainer(type, o);
  std::error_code ec;
  // With --resume and an existing state file, the state wins and --init is ignored. --resume
  // without a state file falls back to --init, or to the trainer's own start weights when neither
  // is given.
  if (a.resume && std::filesystem::exists(state, ec)) {
    if (const std::string e = trainer.LoadState(state); !e.empty()) throw InputError(e);
  } else if (!a.init.empty()) {
    TPatternWeights w;
    if (const std::string e = ReadPatternWeights(a.init, type, w); !e.empty()) throw InputError(e);
    trainer.SetWeights(w);
  }
  // Every data file must read before any training starts; one bad file stops the command.
  for (const std::string& f : a.data) {
    std::vector<TSelfPlayGame> games;
    if (const std::string e = ReadSelfPlayFile(f, type, games); !e.empty()) throw InputError(e);
    trainer.AddGames(games);
  }
  if (trainer.TrainPositions() == 0) throw InputError("no training positions in the --data files");

  InstallInterruptHandler();
  const auto start = std::chrono::steady_clock::now();
  // The first line shows the epochs already done, which are nonzero after a resume, and the
  // validation loss before any new epoch.
  char line[160];
  std::snprintf(line, sizeof line, "epoch %d validation %.5f\n", trainer.EpochsDone(),
                trainer.ValidationLoss());
  s.out << line << std::flush;
  // EpochsDone counts across resumes, so resuming after 7 of --epochs 10 runs three more epochs.
  while (trainer.EpochsDone() < o.epochs) {
    TTrainEpoch e;
    const bool finished = trainer.RunEpoch(&InterruptFlag(), e);
    // The state is saved whether or not the epoch finished. After an interrupt, the message names
    // epoch EpochsDone()+1 as the one that stopped, and --resume continues from the saved state.
    if (const std::string error = trainer.SaveState(state); !error.empty()) throw InputError(error);
    if (!finished)
      throw Interrupted("training stopped in epoch " + std::to_string(trainer.EpochsDone() + 1) +
                        "; its state is in " + state.string() + ", go on with --resume");
    std::string error;
    // Writing after each finished epoch keeps OUT at the latest completed epoch's weights.
    if (!WritePatternWeights(a.out, trainer.Weights(), error)) throw InputError(error);
    std::snprintf(line, sizeof line,
                  "epoch %d train %.5f validation %.5f positions %zu/%zu seconds %.1f\n", e.epoch,
                  e.train_loss, e.validation_loss, e.train_positions, e.validation_positions,
                  SecondsSince(start));
    s.out << line << std::flush;
  }
  std::string error;
  // This write also covers a loop that ran zero times, such as a resume with all epochs already
  // done, so OUT exists then too.
  if (!WritePatternWeights(a.out, trainer.Weights(), error)) throw InputError(error);
  return 0;
}

}  // namespace

// Each argument struct is a shared_ptr captured by its registered lambda, so it outlives parsing;
// CLI11 writes the option values into it, and the lambda reads them when the command runs.
void RegisterTrainCommands(CLI::App& app, CommandRegistry& registry) {
  auto sp = std::make_shared<SelfPlayArgs>();
  auto* c = app.add_subcommand(
      "selfplay", "Generation 2 against itself from random openings; positions for train");
  AddTypeOption(*c, sp->type_text)->required();
  c->add_option("--out", sp->out, "Self-play file (created, or continued when it exists)")
      ->required();
  c->add_option("--games", sp->games, "Games in the file when done (default 100)");
  c->add_option("--shard", sp->shard,
                "Only the K-th of N equal parts of the game numbers: K/N (a file per part; "
                "merge-selfplay joins them)");
  c->add_option("--depth", sp->depth, "Iterations per move (default 6)");
  c->add_option("--random-plies", sp->random_plies, "Random moves first (default 8)");
  c->add_option("--max-plies", sp->max_plies, "A longer game is a draw (default 300)");
  c->add_option("--seed", sp->seed, "Seed of the openings (default 1)");
  c->add_option("--weights", sp->weights,
                "Weights file (default Weights/ of the program folder; none: the parameter set)");
  AddThreadsOption(*c, sp->threads, 64, "Games played at once");
  AddHomeOption(*c, sp->home, "EvalFunc/ and Weights/");
  registry.Add(c, [sp](Streams s) { return RunSelfPlayCommand(*sp, s); });

  auto ms = std::make_shared<MergeSelfPlayArgs>();
  auto* mc = app.add_subcommand(
      "merge-selfplay", "Join the self-play files of the parts of one run (selfplay --shard)");
  AddTypeOption(*mc, ms->type_text)->required();
  mc->add_option("--out", ms->out, "The joined self-play file (replaced)")->required();
  mc->add_option("--games", ms->games, "Games of the whole run: each must be in a part");
  // The part files are positional arguments, and at least one is required.
  mc->add_option("parts", ms->parts, "Self-play files of the parts")->required();
  registry.Add(mc, [ms](Streams s) { return RunMergeSelfPlay(*ms, s); });

  auto tr = std::make_shared<TrainArgs>();
  auto* t = app.add_subcommand("train", "Fit the learned evaluation's weights to self-play games");
  AddTypeOption(*t, tr->type_text)->required();
  t->add_option("--data", tr->data, "Self-play files")->required();
  t->add_option("--out", tr->out, "Weights file written after every epoch")->required();
  t->add_option("--init", tr->init, "Weights to start from (default: men and kings only)");
  t->add_option("--state", tr->state, "Training state file (default OUT.state)");
  t->add_flag("--resume", tr->resume, "Go on from the training state");
  t->add_option("--epochs", tr->options.epochs, "Epochs in all (default 10)");
  t->add_option("--batch", tr->options.batch, "Positions per step (default 1024)");
  t->add_option("--rate", tr->options.rate, "Step size (default 2)");
  t->add_option("--l2", tr->options.l2, "L2 weight (default 0.0001)");
  t->add_option("--scale", tr->options.scale, "Score per logistic unit (default 150)");
  t->add_option("--score-share", tr->options.score_share,
                "Share of the search score in the target (default 0.5)");
  t->add_option("--seed", tr->options.seed, "Seed of the shuffles (default 1)");
  registry.Add(t, [tr](Streams s) { return RunTrainCommand(*tr, s); });
}

}  // namespace kelvra::cli
