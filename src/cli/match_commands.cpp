// Engine matches, tournaments and their start positions: match, tune,
// make-openings.
#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "cli/cli_util.h"
#include "cli/interrupt.h"
#include "cli/program_folder.h"
#include "cli/progress_bar.h"
#include "cli/registry.h"
#include "cli/shard.h"
#include "db/database.h"
#include "db/openings.h"
#include "engine/eng_file.h"
#include "engine/search2.h"
#include "match/match.h"
#include "rules/maskgen.h"

namespace kelvra::cli {
namespace {

struct OpeningsArgs {
  std::string type_text, out;
  int plies = 4, count = 100;
  std::uint32_t seed = 1;
};

int RunMakeOpenings(const OpeningsArgs& a, Streams s) {
  TOpeningsOptions options;
  options.type = TypeArgument(a.type_text);
  if (a.plies < 0 || a.plies > 200) throw InputError("--plies must be between 0 and 200");
  if (a.count < 1 || a.count > 1000000) throw InputError("--count must be between 1 and 1000000");
  options.plies = a.plies;
  options.count = a.count;
  options.seed = a.seed;
  const TOpeningsResult r = MakeOpeningsDatabase(a.out, options);
  if (!r.ok) {
    s.err << "kelvra-cli: " << r.error << '\n';
    return 1;
  }
  s.out << "openings " << r.written << '\n';
  return 0;
}

// Set by SIGINT/SIGTERM: the game in progress is dropped and the run ends.
std::atomic<bool> g_quit{false};
extern "C" void OnSignal(int) {
  g_quit.store(true);
}

struct SignalGuard {
  SignalGuard() {
    g_quit.store(false);
    old_int = std::signal(SIGINT, OnSignal);
    old_term = std::signal(SIGTERM, OnSignal);
  }
  ~SignalGuard() {
    std::signal(SIGINT, old_int);
    std::signal(SIGTERM, old_term);
  }
  void (*old_int)(int);
  void (*old_term)(int);
};

struct TimeArgs {
  double per_move = 0, minutes = 0;
};

TTimeControl TimeControlOf(CLI::App* command, const TimeArgs& t) {
  const bool by_move = command->count("--time-per-move") > 0;
  const bool by_game = command->count("--minutes") > 0;
  if (by_move == by_game) throw InputError("give either --time-per-move or --minutes");
  if (by_move && !(t.per_move > 0 && t.per_move < 3600))
    throw InputError("--time-per-move must be between 0 and 3600 seconds");
  if (by_game && !(t.minutes > 0 && t.minutes < 600))
    throw InputError("--minutes must be between 0 and 600");
  return by_move ? PerMove(static_cast<std::int32_t>(t.per_move * 100))
                 : SuddenDeath(static_cast<std::int32_t>(t.minutes * 6000));
}

// The openings database, checked before any game.
struct Openings {
  TKelvraDB db;
  int count = 0;
};
void OpenOpenings(const std::string& base, int limit, Openings& o) {
  if (!DatabaseFilesExist(base) || !o.db.Open(base, false))
    throw InputError("cannot open the openings database " + base);
  if (o.db.Size() == 0) throw InputError("the openings database " + base + " holds no positions");
  o.count = limit > 0 ? std::min(limit, o.db.Size()) : o.db.Size();
}

std::shared_ptr<TEngineParams> LoadEngine(std::uint8_t type, const std::string& file) {
  auto params = std::make_shared<TEngineParams>();
  DefaultEngineParams(type, *params);
  const TEngReadStatus status = ReadEngine(file, params->EvalFunc);
  if (!status.found) throw InputError("no parameter file " + file);
  if (!status.ok())
    throw InputError(file + (status.error_line ? ":" + std::to_string(status.error_line) : "") +
                     ": " + status.error);
  return params;
}

// Engine names from their file names (and generations, when given), made
// unique. "hub:PATH[,arg...]" is an outside engine, started here (handshake
// and init) so that a wrong path or an engine that does not speak Hub is
// reported before any game.
std::vector<TCandidate> LoadCandidates(std::uint8_t type, const std::vector<std::string>& files,
                                       const std::vector<std::string>& generations,
                                       const std::filesystem::path& home, Streams s,
                                       double margin = 1.0, int threads = 1, int hash = 64) {
  if (!generations.empty() && generations.size() != files.size())
    throw InputError("give one --generation per --engine, or none");
  std::vector<TCandidate> out;
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& f = files[i];
    const auto program = ParseHubEngineCommand(f);
    if (!program && f.rfind("hub:", 0) == 0) throw InputError("--engine hub: needs a program path");
    std::string name = std::filesystem::path(program ? program->path : f).stem().string();
    if (program) {
      if (const int n = ++seen[name]; n > 1) name += "#" + std::to_string(n);
      THubOptions options;
      options.program = *program;
      options.type = type;
      options.margin_seconds = margin;
      options.params = {{"threads", std::to_string(threads)}, {"hash", std::to_string(hash)}};
      options.cancel = &g_quit;
      auto hub = std::make_shared<THubEngine>(options);
      if (const std::string error = hub->Start(); !error.empty()) {
        if (g_quit.load())
          throw Interrupted("interrupted while the engines started; no game played");
        throw InputError("engine " + program->path + ": " + error);
      }
      out.push_back({name, nullptr, 0, std::move(hub)});
      continue;
    }
    auto params = LoadEngine(type, f);
    if (!generations.empty()) {
      ApplyGeneration(type, generations[i], home, *params, s);
      std::string g = generations[i];
      if (const std::size_t eq = g.find('='); eq != std::string::npos)
        g = g.substr(0, eq + 1) + std::filesystem::path(g.substr(eq + 1)).stem().string();
      name += "@g" + g;
    }
    if (const int n = ++seen[name]; n > 1) name += "#" + std::to_string(n);
    out.push_back({name, params, 0, nullptr});
  }
  return out;
}

// The environment of the match tools in the command line: the games go to
// `out` (when open), one line per game to the output, Ctrl+C ends the run.
TMatchEnvironment CliEnvironment(TEngineDriver& driver, std::uint8_t type,
                                 const TTimeControl& control, Openings& openings, TKelvraDB* out,
                                 bool& store_failed, int& played, Streams s,
                                 TProgressBar* bar = nullptr, double total_games = 0) {
  TMatchEnvironment env;
  env.driver = &driver;
  env.type = type;
  env.control = control;
  env.openings = openings.count;
  env.quit = &g_quit;
  env.read_opening = [&openings](int n, TGame& g) {
    return openings.db.ReadGame(n, false, g).ok();
  };
  env.store_game = [out, &store_failed](TGame& g) {
    const bool ok = out == nullptr || out->WriteGame(g, 0, true).ok();
    store_failed |= !ok;
    return ok;
  };
  env.log = [s, &played, bar, total_games](const std::string& line) {
    if (bar) bar->Clear();
    s.out << "game " << ++played << " " << line << '\n' << std::flush;
    if (bar) bar->Update(played, total_games);
  };
  return env;
}

struct MatchArgs {
  CLI::App* command = nullptr;
  std::string type_text, openings, out, shard;
  std::vector<std::string> engines, generations;
  int games = 0, threads = 1, hash = 64;
  double margin = 1.0;
  bool resume = false;
  std::string home;
  TimeArgs time;
};

int RunMatch(const MatchArgs& a, Streams s) {
  const std::uint8_t type = TypeArgument(a.type_text);
  const TTimeControl control = TimeControlOf(a.command, a.time);
  if (a.engines.size() < 2) throw InputError("give at least two --engine files");
  if (a.resume && a.out.empty()) throw InputError("--resume needs --out");
  if (!(a.margin >= 0 && a.margin <= 600)) throw InputError("--margin must be 0..600 seconds");
  Openings openings;
  OpenOpenings(a.openings, a.games, openings);
  // The openings this run plays: all, or one shard of them.
  ShardRange range{1, openings.count};
  if (!a.shard.empty()) range = RangeOfShard(openings.count, ParseShard(a.shard));
  SignalGuard signals;
  std::vector<TCandidate> engines = LoadCandidates(
      type, a.engines, a.generations, ProgramFolder(a.home), s, a.margin, a.threads, a.hash);
  const std::size_t n = engines.size();

  // Games already played: by white, black, opening and subround.
  using Key = std::tuple<std::string, std::string, int, int>;
  std::map<Key, int> done;  // outcome for White
  TKelvraDB out;
  if (!a.out.empty()) {
    if (DatabaseFilesExist(a.out)) {
      if (!out.Open(a.out, false)) throw InputError("cannot open " + a.out);
      if (out.Size() > 0 && !a.resume)
        throw InputError(a.out + " already holds games; use --resume to continue that match");
      for (int g = 1; g <= out.Size(); ++g) {
        TQuickGameHeader h;
        if (!out.ReadHeader(g, h)) continue;
        if (auto o = Side0Outcome(h.Header.Result))
          done[{h.WhiteName, h.BlackName, h.Header.Round, h.Header.Subround}] = *o;
      }
    } else if (!out.Create(a.out)) {
      throw InputError("cannot create " + a.out);
    }
  }

  auto driver = std::make_unique<TEngineDriver>(
      TEngineOptions{.hash_megabytes = a.hash, .threads = a.threads});
  bool store_failed = false;
  int played = 0;
  // Games still to play, for the progress line.
  int to_play = 0;
  for (int o = range.first; o <= range.last; ++o)
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        if (i != j && !done.contains({engines[i].name, engines[j].name, o, i < j ? 1 : 2}))
          ++to_play;
  TProgressBar bar(s, "match", "games");
  TMatchEnvironment env =
      CliEnvironment(*driver, type, control, openings, a.out.empty() ? nullptr : &out, store_failed,
                     played, s, &bar, to_play);

  // scores[i][j]: what i scored against j.
  std::vector<std::vector<TMatchScore>> scores(n, std::vector<TMatchScore>(n));
  auto count = [&](std::size_t white, std::size_t black, int outcome) {
    scores[white][black].Add(outcome);
    scores[black][white].Add(-outcome);
  };
  TGame opening;
  for (int o = range.first; o <= range.last && !g_quit.load() && !store_failed; ++o) {
    if (!openings.db.ReadGame(o, false, opening)) {
      s.err << "opening " << o << " cannot be read; skipped\n";
      continue;
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j)
        for (int sub = 1; sub <= 2 && !g_quit.load() && !store_failed; ++sub) {
          const std::size_t w = sub == 1 ? i : j, b = sub == 1 ? j : i;
          const auto it = done.find({engines[w].name, engines[b].name, o, sub});
          if (it != done.end()) {
            count(w, b, it->second);
            continue;
          }
          if (auto r = PlayMatchGame(env, opening, engines[w], engines[b], sub == 2, o, sub,
                                     "kelvra-cli match", ""))
            count(w, b, *r);
        }
  }
  if (!a.out.empty()) out.Close();
  bar.Finish("played " + std::to_string(played) + " games");

  std::vector<std::string> names;
  std::vector<std::vector<int>> points(n, std::vector<int>(n));
  std::vector<int> totals(n);
  for (std::size_t i = 0; i < n; ++i) {
    names.push_back(engines[i].name);
    for (std::size_t j = 0; j < n; ++j) {
      points[i][j] = scores[i][j].Points();
      totals[i] += points[i][j];
    }
  }
  s.out << CrossTable(names, points, totals);
  for (std::size_t i = 0; i < n; ++i) {
    TMatchScore all;
    for (std::size_t j = 0; j < n; ++j) all += scores[i][j];
    s.out << "score " << names[i] << " +" << all.wins << " -" << all.losses << " =" << all.draws
          << " points " << all.Points() << "/" << 2 * all.Games() << '\n';
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const TEloEstimate e = EloEstimate(scores[i][j]);
      char text[64];
      std::snprintf(text, sizeof text, "%+.0f +/- %.0f", e.diff, e.margin);
      s.out << "elo " << names[i] << " - " << names[j] << " " << text << " ("
            << scores[i][j].Games() << " games)\n";
    }
  if (store_failed) {
    s.err << "kelvra-cli: cannot write a game to " << a.out << "; the match stopped\n";
    return 1;
  }
  if (g_quit.load()) {
    s.err << "kelvra-cli: interrupted; the finished games are kept, continue with --resume\n";
    return 1;
  }
  return 0;
}

struct TuneArgs {
  CLI::App* command = nullptr;
  std::string type_text, openings, out, dir, prefix = "F";
  std::vector<std::string> engines;
  int rounds = 1, candidates = 4, best = 1, games = 0, stage = kBreedAllStages, threads = 1,
      hash = 64;
  bool no_static = false, no_dynamic = false;
  std::uint64_t seed = 1;
  std::string home;
  TimeArgs time;
};

int RunTune(const TuneArgs& a, Streams s) {
  const std::uint8_t type = TypeArgument(a.type_text);
  const TTimeControl control = TimeControlOf(a.command, a.time);
  if (a.rounds < 1) throw InputError("--rounds must be at least 1");
  if (a.candidates < 2 || a.candidates > 100)
    throw InputError("--candidates must be between 2 and 100");
  if (a.best < 1 || a.best >= a.candidates)
    throw InputError("--best must be at least 1 and below --candidates");
  if (a.stage < 0 || a.stage > kBreedAllStages) throw InputError("--stage must be 0..4");
  Openings openings;
  OpenOpenings(a.openings, 0, openings);
  // Every listed file is checked before any game.
  for (const auto& f : a.engines) LoadEngine(type, f);
  const std::filesystem::path folder = !a.dir.empty()   ? std::filesystem::path(a.dir)
                                       : !a.out.empty() ? std::filesystem::path(a.out).parent_path()
                                                        : std::filesystem::path(".");
  std::error_code ec;
  std::filesystem::create_directories(folder.empty() ? "." : folder, ec);

  TEngineParams reference;
  DefaultEngineParams(type, reference);
  if (LoadEvalFunc(ProgramFolder(a.home), type, reference).ok() == false && a.engines.empty())
    throw InputError("no default parameter file of " + std::string(GameTypeName[type]));

  TKelvraDB out;
  if (!a.out.empty() && !out.Open(a.out, false) && !out.Create(a.out))
    throw InputError("cannot open or create " + a.out);
  auto driver = std::make_unique<TEngineDriver>(
      TEngineOptions{.hash_megabytes = a.hash, .threads = a.threads});
  SignalGuard signals;
  bool store_failed = false;
  int played = 0;
  // The number of games is not known ahead; the line shows the count and rate.
  TProgressBar bar(s, "tune", "games");
  TMatchEnvironment env =
      CliEnvironment(*driver, type, control, openings, a.out.empty() ? nullptr : &out, store_failed,
                     played, s, &bar);

  TEnginesTournSettings settings;
  settings.folder = folder.empty() ? "." : folder;
  settings.total = a.candidates;
  settings.best = a.best;
  settings.games = a.games;
  for (const auto& f : a.engines) settings.engines.emplace_back(f);
  settings.mutate_stage = a.stage;
  settings.mutate_static = !a.no_static;
  settings.mutate_dynamic = !a.no_dynamic;
  settings.name_prefix = a.prefix;
  settings.seed = a.seed;
  settings.run_next = [&](int round) { return round < a.rounds && !g_quit.load(); };
  const TEnginesTournResult r = RunEnginesTourn(env, reference, settings);
  if (!a.out.empty()) out.Close();
  bar.Finish("played " + std::to_string(played) + " games");
  if (!r.ok) throw InputError(r.error);
  for (std::size_t k = 0; k < r.ranking.size(); ++k)
    s.out << k + 1 << "." << r.ranking[k].name << " = " << r.ranking[k].score << '\n';
  if (g_quit.load()) {
    s.err << "kelvra-cli: interrupted; the finished games and round files are kept\n";
    return 1;
  }
  return 0;
}

}  // namespace

// A search generation as --generation gives it: 0, 1 or 2, the last one
// optionally with rules left out or added ("2-aspiration", "2+lmr+probcut") and
// with its weights ("2=FILE.kpw"; "2=none" evaluates with the parameter
// set; plain "2" reads Weights/ of the program folder).
void ApplyGeneration(std::uint8_t type, std::string text, const std::filesystem::path& home,
                     TEngineParams& params, Streams s) {
  std::string weights;
  if (const std::size_t eq = text.find('='); eq != std::string::npos) {
    weights = text.substr(eq + 1);
    text.resize(eq);
    if (text.empty() || text[0] != '2' || weights.empty())
      throw InputError("--generation: only generation 2 takes weights (2=FILE or 2=none)");
  }
  const std::string bad =
      "--generation must be 0, 1 or 2 (2 may go on with -RULE or +RULE for lmr, probcut, "
      "aspiration), not " +
      text;
  if (text == "0") {
    params.Engine = kBoardSearch;
    return;
  }
  if (text == "1" || text.empty() || text[0] != '2') {
    if (text != "1") throw InputError(bad);
    if (!HasMaskGenerator(type))
      throw InputError("generation 1 has no move generator for " + std::string(GameTypeName[type]));
    params.Engine = kMaskSearch;
    return;
  }
  if (!HasMaskGenerator(type))
    throw InputError("generation 2 has no move generator for " + std::string(GameTypeName[type]));
  params.Engine = kSearch2;
  params.Search2Off = Search2DefaultOff(type);
  for (std::size_t at = 1; at < text.size();) {
    if (text[at] != '-' && text[at] != '+') throw InputError(bad);
    const std::size_t end = std::min(text.find_first_of("-+", at + 1), text.size());
    const std::string rule = text.substr(at + 1, end - at - 1);
    const std::uint8_t bit = rule == "lmr"          ? kSearch2NoLmr
                             : rule == "probcut"    ? kSearch2NoProbCut
                             : rule == "aspiration" ? kSearch2NoAspiration
                                                    : 0;
    if (bit == 0) throw InputError(bad);
    if (text[at] == '-')
      params.Search2Off |= bit;
    else
      params.Search2Off &= static_cast<std::uint8_t>(~bit);
    at = end;
  }
  if (weights == "none") return;
  if (weights.empty()) {
    if (const std::string problem = LoadSearch2Weights(home, type, params); !problem.empty())
      s.err << "kelvra-cli: " << problem << '\n';
    return;
  }
  auto w = std::make_shared<TPatternWeights>();
  if (const std::string error = ReadPatternWeights(weights, type, *w); !error.empty())
    throw InputError(error);
  params.Weights = std::move(w);
}

void RegisterMatchCommands(CLI::App& app, CommandRegistry& registry) {
  auto m = std::make_shared<MatchArgs>();
  m->command = app.add_subcommand(
      "match", "Engines against each other on every opening of a database, both colours");
  auto* mc = m->command;
  AddTypeOption(*mc, m->type_text)->required();
  mc->add_option("--openings", m->openings, "Database of start positions")->required();
  mc->add_option("--games", m->games, "Use the first N openings (default all)");
  mc->add_option("--shard", m->shard,
                 "Only the K-th of N equal parts of those openings: K/N (give each part its own "
                 "--out; db merge joins them)");
  mc->add_option("--time-per-move", m->time.per_move, "Seconds per move");
  mc->add_option("--minutes", m->time.minutes, "Minutes per game and side");
  mc->add_option("--engine", m->engines,
                 "Parameter file (.eng) or hub:PATH[,arg...] (an outside Hub engine); two or more")
      ->required();
  mc->add_option("--margin", m->margin,
                 "Seconds an outside engine may exceed its time before it loses (default 1)");
  mc->add_option("--generation", m->generations,
                 "Search generation of each --engine in order: 0, 1 or 2 (2-RULE leaves out, "
                 "2+RULE adds lmr, probcut or aspiration; 2=FILE.kpw or 2=none chooses its "
                 "weights); default the type's");
  AddHomeOption(*mc, m->home, "Weights/");
  mc->add_option("--out", m->out, "Database the games are appended to");
  mc->add_flag("--resume", m->resume, "Continue the match whose games are in --out");
  AddThreadsOption(*mc, m->threads);
  AddHashOption(*mc, m->hash);
  registry.Add(mc, [m](Streams s) { return RunMatch(*m, s); });

  auto t = std::make_shared<TuneArgs>();
  t->command = app.add_subcommand(
      "tune", "Round-robin tournaments of parameter sets with breeding between rounds");
  auto* tc = t->command;
  AddTypeOption(*tc, t->type_text)->required();
  tc->add_option("--openings", t->openings, "Database of start positions")->required();
  tc->add_option("--rounds", t->rounds, "Rounds to play")->required();
  tc->add_option("--candidates", t->candidates, "Parameter sets per round (default 4)");
  tc->add_option("--best", t->best, "Sets kept after a round (default 1)");
  tc->add_option("--games", t->games, "Positions per round (default all, in order)");
  tc->add_option("--engine", t->engines, "First candidates (.eng files)");
  tc->add_option("--prefix", t->prefix, "Name prefix of bred sets (default F)");
  tc->add_option("--stage", t->stage, "Mutated stage 0..3, or 4 for any (default 4)");
  tc->add_flag("--no-static", t->no_static, "Do not mutate the evaluation");
  tc->add_flag("--no-dynamic", t->no_dynamic, "Do not mutate the search margins");
  tc->add_option("--time-per-move", t->time.per_move, "Seconds per move");
  tc->add_option("--minutes", t->time.minutes, "Minutes per game and side");
  tc->add_option("--out", t->out, "Database the games are appended to");
  tc->add_option("--dir", t->dir, "Folder of the round files and candidates");
  tc->add_option("--seed", t->seed, "Seed of breeding and position draws");
  AddThreadsOption(*tc, t->threads);
  AddHashOption(*tc, t->hash);
  AddHomeOption(*tc, t->home, "EvalFunc/");
  registry.Add(tc, [t](Streams s) { return RunTune(*t, s); });

  auto mo = std::make_shared<OpeningsArgs>();
  auto* c = app.add_subcommand("make-openings",
                               "Database of distinct start positions reached by random plies");
  AddTypeOption(*c, mo->type_text)->required();
  c->add_option("--plies", mo->plies, "Random half-moves from the start position");
  c->add_option("--count", mo->count, "Number of openings");
  c->add_option("--seed", mo->seed, "Seed of the random moves");
  c->add_option("--out", mo->out, "Database to write (BASE or BASE.ksd)")->required();
  registry.Add(c, [mo](Streams s) { return RunMakeOpenings(*mo, s); });
}

}  // namespace kelvra::cli
