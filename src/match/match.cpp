#include "match/match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/eng_file.h"
#include "engine/eval.h"
#include "engine/learn.h"
#include "engine/search.h"
#include "play/engine_game.h"
#include "rules/movegen.h"

namespace kelvra {

std::optional<int> Side0Outcome(int result) {
  switch (result) {
    case kResultWhiteWins:
    case kResultWhiteOnTime:
      return 1;
    case kResultBlackWins:
    case kResultBlackOnTime:
      return -1;
    case kResultDraw:
      return 0;
    default:
      return std::nullopt;
  }
}

void TMatchScore::Add(int outcome) {
  if (outcome > 0)
    ++wins;
  else if (outcome < 0)
    ++losses;
  else
    ++draws;
}

TMatchScore& TMatchScore::operator+=(const TMatchScore& o) {
  wins += o.wins;
  losses += o.losses;
  draws += o.draws;
  return *this;
}

int TMatchScore::Percent() const {
  return Games() ? Points() * 50 / Games() : 0;
}

std::string MatchScoreText(const TMatchScore& s) {
  return "+" + std::to_string(s.wins) + "-" + std::to_string(s.losses) + "=" +
         std::to_string(s.draws) + " (" + std::to_string(s.Percent()) + "%)";
}

namespace {

double EloOfScore(double p) {
  constexpr double kCap = 999;
  if (p <= 0) return -kCap;
  if (p >= 1) return kCap;
  return std::clamp(-400.0 * std::log10(1.0 / p - 1.0), -kCap, kCap);
}

}  // namespace

TEloEstimate EloEstimate(const TMatchScore& s) {
  const int n = s.Games();
  if (n == 0) return {};
  const double p = (s.wins + 0.5 * s.draws) / n;
  const double var =
      (s.wins * (1 - p) * (1 - p) + s.draws * (0.5 - p) * (0.5 - p) + s.losses * p * p) / n;
  const double se = std::sqrt(var / n);
  const double lo = EloOfScore(p - 1.96 * se), hi = EloOfScore(p + 1.96 * se);
  const double diff = EloOfScore(p);
  return {std::abs(diff) < 0.5 ? 0.0 : diff, (hi - lo) / 2};
}

std::string CrossTable(const std::vector<std::string>& names,
                       const std::vector<std::vector<int>>& points,
                       const std::vector<int>& totals) {
  auto right = [](const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
  };
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += right(names[i] + " ", 15);
    for (std::size_t j = 0; j < names.size(); ++j)
      out += right(i == j ? "*" : std::to_string(points[i][j]), 4);
    out += " = " + std::to_string(totals[i]) + "\n";
  }
  return out;
}

std::pair<int, int> MatchParents(int round, int i, TBreedRandom& random) {
  if (round == 1) {
    const int top = std::max(i - 1, 1);
    const int a = random.Between(1, top);
    return {a, random.Between(1, top)};
  }
  const int a = random.Between(1, 2);
  return {a, random.Between(1, 4)};
}

std::pair<int, int> TournParents(int round, int j, int best, TBreedRandom& random) {
  if (round == 1) {
    const int top = std::max(j - 1, 1);
    const int a = random.Between(1, top);
    return {a, random.Between(1, top)};
  }
  // With one candidate kept "1..best div 2" would be empty: the best one
  // is then the first parent.
  const int a = random.Between(1, std::max(best / 2, 1));
  return {a, random.Between(1, std::max(best, 1))};
}

void SetUpFromOpening(const TGame& opening, TGame& game) {
  TGame walk = opening;
  GoToLineEnd(walk);
  ClearGame(game, opening.Header.TypeOfGame);
  game.StartBoard = PackBoard(walk.CurBoard);
  game.CurBoard = walk.CurBoard;
  game.SideToMove = walk.SideToMove;
  game.Header.FirstMove = walk.SideToMove;
  game.CurMovPos = 0;
}

bool AppendText(const std::filesystem::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

namespace {

TGameDate Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {static_cast<std::uint8_t>(local.tm_mday), static_cast<std::uint8_t>(local.tm_mon + 1),
          static_cast<std::uint16_t>(local.tm_year + 1900)};
}

std::string DateTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

bool Stopped(const TMatchEnvironment& env) {
  return env.driver->StopRequested() || (env.quit && env.quit->load());
}

std::string& CommentAfter(TGame& game, int node) {
  const auto i = static_cast<std::size_t>(node);
  if (game.CommentsAft.size() <= i) game.CommentsAft.resize(i + 1);
  return game.CommentsAft[i];
}

std::string ScoreOf(const THubInfo& info) {
  if (!info.score) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", *info.score);
  return text;
}

// A game where at least one side is an outside engine: the same end-of-game
// checks, clocks and move comments as between our own engines, and the loss
// rules for the outside one. Returns the result code, or -1 when a stop
// request ended the game.
int PlayMixedGame(TMatchEnvironment& env, TGame& game, const TCandidate* players[2],
                  TTimeControl& t) {
  TEngineDriver& d = *env.driver;
  for (const TCandidate* p : {players[0], players[1]})
    if (p->hub) {
      if (const std::string error = p->hub->NewGame(); !error.empty()) {
        if (Stopped(env)) return -1;
        // An engine that cannot start loses the game instead of ending the match.
        game.Header.Result = p == players[0] ? kResultBlackWins : kResultWhiteWins;
        if (players[0] == players[1]) game.Header.Result = kResultDraw;
        CommentAfter(game, game.CurMovPos) = p->name + " lost: " + error;
        return game.Header.Result;
      }
    }
  TEngineRequest request;
  request.task = TEngineTask::PlayMove;
  request.level = env.level;
  for (;;) {
    const TGameEnd end = d.CheckResult(game, false, false, true, true);
    if (end.result != 0) return end.result;
    if (Stopped(env)) return -1;
    const int side = game.SideToMove == black ? 1 : 0;
    const auto s = static_cast<std::size_t>(side);
    const TCandidate& player = *players[side];
    TMoveList moves;
    GenerateMoves(game.CurBoard, side == 1, moves, game.Header.TypeOfGame);
    removedoublemoves(moves, game.CurBoard, game.Header.TypeOfGame);
    const std::int64_t start = NowCentiseconds();
    int node = 0;
    std::string comment;
    if (player.hub) {
      THubLimits limits;
      if (t[2] == 1) {
        limits.move_time = t[3 + s] / 100.0;
      } else {
        limits.time_left = std::max(t[s], 1) / 100.0;
        if (t[2] > 1) limits.moves = t[2];
      }
      if (env.level < kLevelGrandmaster) limits.depth = env.level;
      const THubMoveResult r = player.hub->Think(game, limits);
      if (r.failure == THubFailure::Stopped || Stopped(env)) return -1;
      if (r.failure != THubFailure::None) {
        game.Header.Result = side == 0 ? kResultBlackWins : kResultWhiteWins;
        CommentAfter(game, game.CurMovPos) = player.name + " lost: " + r.reason;
        return game.Header.Result;
      }
      node = AddMove(game, r.move, game.CurMovPos, true);
      if (node != 0) {
        game.CurMovPos = node;
        MakeMove(r.move, game.CurBoard, game.Header.TypeOfGame);
        game.SideToMove = game.SideToMove == white ? black : white;
        game.Modified = true;
        if (r.last_info.depth > 0 && moves.size() > 1)
          comment = ScoreOf(r.last_info) + "/" + std::to_string(r.last_info.depth) + " - " +
                    SecondsText(static_cast<std::int64_t>(r.seconds * 100));
      }
    } else {
      request.params = *player.params;
      request.time_control = t;
      const TEngineResult r = d.Think(game, request);
      node = ApplyEngineMove(game, r);
      if (Stopped(env)) return -1;
      if (moves.size() > 1 && !r.from_book) {
        const TAnalysisInfo info = d.Snapshot();
        if (info.Depth > 0)
          comment = EvalText(info.Eval) + "/" + std::to_string(info.Depth) + " - " +
                    SecondsText(info.Elapsed);
      }
    }
    if (!ChargeMoveTime(t, side, static_cast<std::int32_t>(NowCentiseconds() - start))) {
      game.Header.Result = side == 0 ? kResultBlackOnTime : kResultWhiteOnTime;
      return game.Header.Result;
    }
    if (node == 0) return 0;  // the record is full
    if (!comment.empty()) CommentAfter(game, node) = comment;
  }
}

}  // namespace

std::optional<int> PlayMatchGame(TMatchEnvironment& env, const TGame& opening,
                                 const TCandidate& first, const TCandidate& second, bool exchanged,
                                 int round, int subround, const std::string& tournament,
                                 const std::string& site) {
  if (Stopped(env)) return std::nullopt;
  TEngineDriver& d = *env.driver;
  auto game = std::make_unique<TGame>();
  SetUpFromOpening(opening, *game);
  game->Header.TypeOfGame = env.type;
  game->WhiteName = first.name;
  game->BlackName = second.name;
  game->Header.Round = round;
  game->Header.Subround = subround;
  game->Tournament = tournament;
  game->Site = site;
  game->Header.Date = Today();
  TTimeControl t = env.control;
  if (exchanged) {
    std::swap(t[0], t[1]);
    std::swap(t[3], t[4]);
  }
  int r;
  if (first.hub || second.hub) {
    const TCandidate* players[2] = {&first, &second};
    r = PlayMixedGame(env, *game, players, t);
  } else {
    r = PlayEngineGame(d, *game, *first.params, *second.params, true, t, env.level);
  }
  if (r < 0) return std::nullopt;
  const auto outcome = Side0Outcome(game->Header.Result);
  if (!outcome) return std::nullopt;
  if (env.store_game && !env.store_game(*game)) return std::nullopt;
  if (env.log)
    env.log(first.name + " - " + second.name + " " +
            std::string(ResultFileText(game->Header.Result, 0)) + " moves " +
            std::to_string(HalfMovesTo(*game, game->CurMovPos)));
  return outcome;
}

TMatchScore PlayPair(TMatchEnvironment& env, const TGame& opening, int position,
                     const TCandidate& a, const TCandidate& b, const std::string& tournament,
                     const std::string& site) {
  TMatchScore s;
  if (auto o = PlayMatchGame(env, opening, a, b, false, position, 1, tournament, site)) {
    s.Add(*o);
    if (env.info) env.info(MatchScoreText(s));
  }
  if (auto o = PlayMatchGame(env, opening, b, a, true, position, 2, tournament, site)) {
    s.Add(-*o);
    if (env.info) env.info(MatchScoreText(s));
  }
  return s;
}

namespace {

std::shared_ptr<TEngineParams> Bred(const TEngineParams& base, const TEngineParams& a,
                                    const TEngineParams& b, int stage, bool st, bool dyn,
                                    TBreedRandom& random) {
  auto child = std::make_shared<TEngineParams>(base);
  BreedParams(a.EvalFunc, b.EvalFunc, child->EvalFunc, stage, st, dyn, random);
  return child;
}

// Sorts by score, highest first; the first of equal scores stays in front.
void SortByScore(std::vector<TCandidate>& c) {
  for (std::size_t i = 0; i + 1 < c.size(); ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < c.size(); ++j)
      if (c[j].score > c[best].score) best = j;
    if (best != i) {
      const TCandidate moved = c[best];
      c.erase(c.begin() + static_cast<std::ptrdiff_t>(best));
      c.insert(c.begin() + static_cast<std::ptrdiff_t>(i), moved);
    }
  }
}

std::string StemName(const std::filesystem::path& p) {
  return p.stem().string();
}

std::string ReferenceName(const TEngineParams& reference) {
  return reference.EvalFunc.Name.empty() ? "Reference" : reference.EvalFunc.Name;
}

// The candidates of the list, in places 1.., read before anything else so a
// bad file is an error up front. Returns the error text, empty when all read.
std::string ReadListedCandidates(const std::vector<std::filesystem::path>& files,
                                 const TEngineParams& reference, std::vector<TCandidate>& c) {
  for (std::size_t k = 0; k < files.size() && k < c.size(); ++k) {
    auto params = std::make_shared<TEngineParams>(reference);
    const TEngReadStatus status = ReadEngine(files[k], params->EvalFunc);
    if (!status.ok())
      return files[k].string() + ": " +
             (status.found ? status.error : std::string("cannot be read"));
    c[k] = {StemName(files[k]), params, 0, nullptr};
  }
  return {};
}

}  // namespace

void RunEnginesMatch(TMatchEnvironment& env, const TEngineParams& reference,
                     const TEnginesMatchSettings& settings) {
  TBreedRandom random(settings.seed);
  TCandidate ref{ReferenceName(reference), std::make_shared<TEngineParams>(reference), 0, nullptr};
  std::vector<TCandidate> c(10);
  for (int round = 1; settings.max_rounds == 0 || round <= settings.max_rounds; ++round) {
    const auto round_file = settings.folder / ("Round" + std::to_string(round) + ".txt");
    std::FILE* created = std::fopen(round_file.c_str(), "wb");
    if (created) std::fclose(created);
    for (int i = 1; i <= 10; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      if (round > 1 && i < 5) continue;  // the best four stay
      if (round == 1) {
        const auto file = settings.folder / (std::to_string(i) + ".eng");
        auto params = std::make_shared<TEngineParams>(reference);
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec) && ReadEngine(file, params->EvalFunc).ok()) {
          c[k].params = params;
        } else if (i == 1) {
          c[k].params = params;  // the reference itself
        } else {
          const auto [pa, pb] = MatchParents(round, i, random);
          c[k].params = Bred(reference, *c[static_cast<std::size_t>(pa - 1)].params,
                             *c[static_cast<std::size_t>(pb - 1)].params, kBreedAllStages, true,
                             true, random);
        }
      } else {
        const auto [pa, pb] = MatchParents(round, i, random);
        c[k].params =
            Bred(reference, *c[static_cast<std::size_t>(pa - 1)].params,
                 *c[static_cast<std::size_t>(pb - 1)].params, kBreedAllStages, true, true, random);
      }
      c[k].name = std::to_string(round) + "_" + std::to_string(i);

      // The match of the new candidate against the reference.
      env.driver->ClearStopRequest();
      TMatchScore s;
      TGame opening;
      for (int n = 1; n <= env.openings; ++n) {
        if (!env.read_opening(n, opening)) continue;
        s += PlayPair(env, opening, n, c[k], ref, "New Game", "");
      }
      c[k].score = s.Points();
      c[k].params->EvalFunc.Name = c[k].name;
      WriteEngine(settings.folder / (std::to_string(c[k].score) + "#" + std::to_string(round) +
                                     "_" + std::to_string(i) + ".eng"),
                  c[k].params->EvalFunc);
      const int out_of = 2 * s.Games();
      AppendText(round_file, "\nfunction " + std::to_string(i) + "\n+" + std::to_string(s.wins) +
                                 "-" + std::to_string(s.losses) + "=" + std::to_string(s.draws) +
                                 "\n" + std::to_string(c[k].score) + "/" + std::to_string(out_of) +
                                 " =" + std::to_string(out_of ? c[k].score * 100 / out_of : 0) +
                                 "%\n");
    }
    // The candidates' numbers and scores, then the same after sorting.
    auto label = [](const TCandidate& cand) { return cand.name.substr(cand.name.find('_') + 1); };
    std::string lines = "\n";
    for (const auto& cand : c) lines += label(cand) + "=" + std::to_string(cand.score) + "\n";
    SortByScore(c);
    lines += "\n";
    for (const auto& cand : c) lines += label(cand) + "=" + std::to_string(cand.score) + "\n";
    AppendText(round_file, lines + "\n");
    if (env.quit && env.quit->load()) break;
  }
}

TEnginesTournResult RunEnginesTourn(TMatchEnvironment& env, const TEngineParams& reference,
                                    const TEnginesTournSettings& settings) {
  TEnginesTournResult result;
  const int n = settings.total;
  if (n < 2) {
    result.error = "a tournament needs at least two candidates";
    return result;
  }
  if (env.openings < 1) {
    result.error = "the openings database holds no positions";
    return result;
  }
  TBreedRandom random(settings.seed);
  std::mt19937_64 draw(settings.seed ^ 0x9E3779B97F4A7C15ull);
  std::vector<TCandidate> c(static_cast<std::size_t>(n));
  int child = 0;
  auto breed = [&](int a, int b) {
    return Bred(reference, *c[static_cast<std::size_t>(a - 1)].params,
                *c[static_cast<std::size_t>(b - 1)].params, settings.mutate_stage,
                settings.mutate_static, settings.mutate_dynamic, random);
  };
  result.error = ReadListedCandidates(settings.engines, reference, c);
  if (!result.error.empty()) return result;
  const int games = settings.games > 0 ? std::min(settings.games, env.openings) : env.openings;
  for (int round = 1;; ++round) {
    // Positions of the round.
    std::vector<int> positions;
    if (games == env.openings) {
      for (int p = 1; p <= games; ++p) positions.push_back(p);
    } else {
      std::uniform_int_distribution<int> any(1, env.openings);
      for (int p = 0; p < games; ++p) positions.push_back(any(draw));
    }
    const auto round_file = settings.folder / ("Round" + std::to_string(round) + ".txt");
    const auto table_file = settings.folder / ("Round" + std::to_string(round) + "tb.txt");
    if (std::FILE* f = std::fopen(round_file.c_str(), "wb"))
      std::fclose(f);
    else {
      result.error = "cannot write " + round_file.string();
      return result;
    }
    // Candidates of the round.
    for (int j = 1; j <= n; ++j) {
      const auto k = static_cast<std::size_t>(j - 1);
      if (round == 1) {
        if (c[k].params) {
          // read from the list
        } else if (j == 1) {
          c[k] = {ReferenceName(reference), std::make_shared<TEngineParams>(reference), 0, nullptr};
        } else {
          const auto [a, b] = TournParents(round, j, settings.best, random);
          c[k] = {settings.name_prefix + "-" + std::to_string(++child), breed(a, b), 0, nullptr};
        }
      } else if (j > settings.best) {
        const auto [a, b] = TournParents(round, j, settings.best, random);
        c[k] = {settings.name_prefix + "-" + std::to_string(++child), breed(a, b), 0, nullptr};
      }
      c[k].params->EvalFunc.Name = c[k].name;
      WriteEngine(settings.folder / (c[k].name + ".eng"), c[k].params->EvalFunc);
    }
    std::vector<std::vector<int>> points(static_cast<std::size_t>(n),
                                         std::vector<int>(static_cast<std::size_t>(n), 0));
    std::vector<int> totals(static_cast<std::size_t>(n), 0);
    std::vector<std::string> names;
    for (const auto& cand : c) names.push_back(cand.name);
    const std::string site = ClockText2(env.control[3]) + " vs " + ClockText2(env.control[4]);
    TGame opening;
    for (std::size_t pi = 0; pi < positions.size(); ++pi) {
      const int position = positions[pi];
      if (!env.read_opening(position, opening)) continue;
      const std::string heading = "Table after round " + std::to_string(round) + ", " +
                                  std::to_string(pi + 1) + "/" + std::to_string(positions.size());
      for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) {
          const auto a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(j - 1);
          env.driver->ClearStopRequest();
          const TMatchScore s = PlayPair(
              env, opening, position, c[a], c[b],
              std::to_string(round) + "/ " + std::to_string(i) + " vs " + std::to_string(j), site);
          points[a][b] += s.Points();
          points[b][a] += s.Reversed().Points();
          for (std::size_t r = 0; r < totals.size(); ++r) {
            totals[r] = 0;
            for (int p : points[r]) totals[r] += p;
          }
          const int out_of = 2 * s.Games();
          AppendText(round_file, c[a].name + " - " + c[b].name + " +" + std::to_string(s.wins) +
                                     "-" + std::to_string(s.losses) + "=" +
                                     std::to_string(s.draws) + "   " + std::to_string(s.Points()) +
                                     "/" + std::to_string(out_of) + " =" +
                                     std::to_string(out_of ? s.Points() * 100 / out_of : 0) +
                                     "%\n\n[" + DateTimeText() + "] " + heading + "\n" +
                                     CrossTable(names, points, totals));
        }
      std::ofstream(table_file, std::ios::binary | std::ios::trunc)
          << heading << "\n"
          << CrossTable(names, points, totals);
    }
    for (std::size_t k = 0; k < c.size(); ++k) c[k].score = totals[k];
    SortByScore(c);
    std::string lines = "\n";
    for (std::size_t k = 0; k < c.size(); ++k)
      lines += std::to_string(k + 1) + "." + c[k].name + " = " + std::to_string(c[k].score) + "\n";
    AppendText(round_file, lines + "\n");
    if (!settings.run_next || !settings.run_next(round)) break;
  }
  result.ok = true;
  result.ranking = c;
  return result;
}

TEvfuncTestResult RunEvfuncTest(const TEngineParams& reference,
                                const TEvfuncTestSettings& settings) {
  TEvfuncTestResult result;
  if (!HasMaskLayout(settings.type)) {
    result.error = "the evaluation needs a type with a 64-bit form";
    return result;
  }
  std::ifstream in(settings.positions, std::ios::binary);
  if (!in) {
    result.error = "cannot open " + settings.positions.string();
    return result;
  }
  std::vector<THashRec64> positions;
  unsigned char record[32];
  while (in.read(reinterpret_cast<char*>(record), sizeof record)) {
    positions.push_back(DecodeLearnRecord(record));
    if (positions.size() % 1000 == 0 && settings.progress)
      settings.progress("Read =" + std::to_string(positions.size()));
  }
  const int n = std::max(settings.total, 1);
  TBreedRandom random(settings.seed);
  std::vector<TCandidate> c(static_cast<std::size_t>(n));
  result.error = ReadListedCandidates(settings.engines, reference, c);
  if (!result.error.empty()) return result;
  int child = 0;
  for (int round = 1;; ++round) {
    for (int j = 1; j <= n; ++j) {
      const auto k = static_cast<std::size_t>(j - 1);
      if (round == 1 && c[k].params) continue;  // read from the list
      if (round == 1 && j == 1) {
        c[k] = {ReferenceName(reference), std::make_shared<TEngineParams>(reference), 0, nullptr};
      } else if (round == 1 || j > settings.best) {
        const auto [a, b] = TournParents(round, j, settings.best, random);
        c[k] = {settings.name_prefix + "-" + std::to_string(++child),
                Bred(reference, *c[static_cast<std::size_t>(a - 1)].params,
                     *c[static_cast<std::size_t>(b - 1)].params, settings.mutate_stage,
                     settings.mutate_static, settings.mutate_dynamic, random),
                0, nullptr};
      }
    }
    std::vector<std::pair<std::string, std::int64_t>> errors;
    for (auto& cand : c) {
      std::int64_t error = 0;
      const TEvalFuncNew& f = cand.params->EvalFunc;
      for (const THashRec64& r : positions) {
        if (settings.cancel && settings.cancel->load()) {
          if (settings.progress) settings.progress("Break");
          result.error = "Break";
          return result;
        }
        const int e = Evaluate(r.pos, 1, GetStage(r.pos, f), settings.type, f);
        for (int stored : {int(r.minval), int(r.maxval)}) {
          std::int64_t diff = std::abs(e - stored);
          if (settings.eval_shift > 0) diff = std::min<std::int64_t>(diff, settings.eval_shift);
          error += diff;
        }
      }
      errors.push_back({cand.name, error});
      cand.score = static_cast<int>(std::min<std::int64_t>(error, INT32_MAX));
    }
    // Lowest error first, the first of equal errors in front.
    std::vector<std::size_t> order(c.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return errors[a].second < errors[b].second;
    });
    std::vector<TCandidate> sorted;
    result.ranking.clear();
    std::string lines;
    for (std::size_t place = 0; place < order.size(); ++place) {
      sorted.push_back(c[order[place]]);
      result.ranking.push_back(errors[order[place]]);
      lines += std::to_string(place + 1) + "." + errors[order[place]].first + " = " +
               std::to_string(errors[order[place]].second) + "\n";
    }
    c = sorted;
    std::ofstream(settings.folder / ("Round" + std::to_string(round) + ".txt"),
                  std::ios::binary | std::ios::trunc)
        << lines;
    c[0].params->EvalFunc.Name = c[0].name;
    WriteEngine(settings.folder / (c[0].name + ".eng"), c[0].params->EvalFunc);
    if (!settings.run_next || !settings.run_next(round)) break;
  }
  result.ok = true;
  return result;
}

}  // namespace kelvra
