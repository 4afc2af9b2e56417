/*
 * Annotates a game with engine searches and reads their scores back. AnalyseGame drives a TWalker
 * from the root. Line runs to the end of a line and climbs back through parent links. Node first
 * walks the side lines that branch at a move's parent, then searches the position before the move
 * with the caller's TNodeSearchFn, and AnnotateMove marks the move or adds the engine's better
 * line. AnalysisMoveTime and AnalysisWork size the job; CommentScore and CommentScores parse
 * "<eval>/<depth>" comments into per-ply scores from White's view.
 */
#include "play/game_analysis.h"

#include <cctype>
#include <cmath>

#include "engine/search.h"
#include "game/notation.h"

namespace kelvra {
namespace {

bool UsedSlot(const TGame& game, int node) {
  return node >= 0 && node < static_cast<int>(game.Moves.size()) &&
         !game.Moves[static_cast<std::size_t>(node)].free;
}

int UsedMoveSlots(const TGame& game) {
  int n = 0;
  for (std::size_t s = 1; s < game.Moves.size(); ++s) n += game.Moves[s].free ? 0 : 1;
  return n;
}

std::string& CommentAfter(TGame& game, int node) {
  const auto i = static_cast<std::size_t>(node);
  if (game.CommentsAft.size() <= i) game.CommentsAft.resize(i + 1);
  return game.CommentsAft[i];
}

std::string PathOf(const TMove& move, std::uint8_t type) {
  return MoveToPathText(move, type, 0, ":");
}

// Called after GoToMove to a move's parent, so the side to move is the side that played it.
bool SideAnalysed(const TGame& game, const TGameAnalysisSettings& settings) {
  return game.SideToMove == white ? settings.white : settings.black;
}

class TWalker {
 public:
  TWalker(TGame& game, const TGameAnalysisSettings& settings, const TNodeSearchFn& search,
          const TGameAnalysisHooks& hooks)
      : game_(game), settings_(settings), search_(search), hooks_(hooks) {
    time_ = AnalysisMoveTime(game, settings);
  }

  // The line after node a: from its end back to the move after a.
  void Line(int a) {
    int last = a;
    for (std::vector<int> next = GetChildren(game_, last); !next.empty();
         next = GetChildren(game_, last))
      last = next.front();
    for (int x = last; x != a && UsedSlot(game_, x);) {
      if (Stopped()) return;
      const int parent = game_.Moves[static_cast<std::size_t>(x)].parent;
      Node(x);
      x = parent;
    }
  }

  TGameAnalysisReport report;

 private:
  bool Stopped() {
    if (!report.stopped && hooks_.stop && hooks_.stop()) report.stopped = true;
    return report.stopped;
  }

  void Node(int x) {
    const int p = game_.Moves[static_cast<std::size_t>(x)].parent;
    GoToMove(game_, p);
    // The side lines at p (children after the first, which is the line being climbed) are walked
    // before this move is searched, so a line that AnnotateMove later adds at p is not walked by
    // this node.
    if (settings_.variations) {
      const std::vector<int> children = GetChildren(game_, p);
      for (std::size_t i = 1; i < children.size(); ++i) {
        if (Stopped()) return;
        Line(children[i]);
      }
      if (Stopped()) return;
      GoToMove(game_, p);
    }
    if (!SideAnalysed(game_, settings_)) return;
    // The window shows the position being searched.
    if (hooks_.progress) hooks_.progress(game_, report.searched);
    // The hard limit is three times the per-move share: 1500 cs gives a hard limit of 4500.
    const TNodeSearch found = search_(game_, time_, 3 * time_);
    ++report.searched;
    if (Stopped()) return;
    // The played move's score is from the mover's view; the hook receives it from White's view.
    if (hooks_.scored)
      if (const std::optional<int> score = PlayedMoveScore(game_, x, found))
        hooks_.scored(x, game_.SideToMove == white ? *score : -*score);
    if (AnnotateMove(game_, x, found, settings_.explode)) {
      ++report.analysed;
      report.depth_sum += found.completed_depth;
    }
    if (hooks_.progress) hooks_.progress(game_, report.searched);
  }

  TGame& game_;
  const TGameAnalysisSettings& settings_;
  const TNodeSearchFn& search_;
  const TGameAnalysisHooks& hooks_;
  std::int64_t time_ = 0;
};

}  // namespace

// Spreads the minutes over the moves in centiseconds: 10 minutes over a 40-move main line gives
// 60000 / 40 = 1500 each, and with one side analysed this doubles to 3000. The floor of 1 avoids
// division by zero.
std::int64_t AnalysisMoveTime(const TGame& game, const TGameAnalysisSettings& settings) {
  int n = settings.variations ? UsedMoveSlots(game) / 2 : MainLineLength(game);
  n = std::max(n, 1);
  std::int64_t t = static_cast<std::int64_t>(settings.minutes) * 6000 / n;
  if (settings.white != settings.black) t *= 2;
  return t;
}

// Gives the lower bound of the played move's root score, or nothing when x is unused or the search
// did not list the move.
std::optional<int> PlayedMoveScore(const TGame& game, int x, const TNodeSearch& search) {
  if (!UsedSlot(game, x)) return std::nullopt;
  const std::uint8_t type = game.Header.TypeOfGame;
  const std::string path = PathOf(game.Moves[static_cast<std::size_t>(x)], type);
  for (const TRootMoveInfo& m : search.moves)
    if (PathOf(m.move, type) == path) return m.Eval.min;
  return std::nullopt;
}

bool AnnotateMove(TGame& game, int x, const TNodeSearch& search, bool explode) {
  // A shallow or empty search, or an unused slot, leaves the move unannotated and uncounted.
  if (search.completed_depth < kMinAnnotationDepth || search.moves.empty() || !UsedSlot(game, x))
    return false;
  const std::uint8_t type = game.Header.TypeOfGame;
  const TMove& played = game.Moves[static_cast<std::size_t>(x)];
  const std::string played_path = PathOf(played, type);
  std::size_t k = 0;  // 1-based place of the game's move among the root moves
  for (std::size_t i = 0; i < search.moves.size(); ++i)
    if (PathOf(search.moves[i].move, type) == played_path) {
      k = i + 1;
      break;
    }
  // A move the search did not list (it cannot be legal) is only counted.
  if (k == 0) return true;

  const TRootMoveInfo& best = search.moves.front();
  const int best_score = best.Eval.min;
  const int score = search.moves[k - 1].Eval.min;
  // The game's move was the best. It earns the good sign only with a non-negative score and a lead
  // over the second move's lower bound of more than kGoodMoveLead.
  if (k == 1) {
    if (best_score >= 0 && search.moves.size() > 1 &&
        search.moves[1].Eval.min + kGoodMoveLead < best_score)
      SetAnnotation(game, x, 1, kSignGood);
    return true;
  }
  // Scores are lower bounds from the mover's view. A move within kWeakMoveLoss of the best gets
  // nothing. Any weaker move gets the comment and the engine's line, and one beyond kBadMoveLoss
  // also gets the bad sign.
  if (score + kWeakMoveLoss >= best_score) return true;
  if (score + kBadMoveLoss < best_score) SetAnnotation(game, x, 1, kSignBad);
  CommentAfter(game, x) +=
      EvalText(search.moves[k - 1].Eval) + "/" + std::to_string(search.completed_depth) + " ";
  // The engine's line branches off where the game's move was played.
  const int p = played.parent;
  // AddMove returns 0 when there is no room; the annotation ends there, but the move still counts
  // as analysed.
  int node = AddMove(game, best.move, p, true);
  if (node == 0) return true;
  CommentAfter(game, node) = EvalText(best.Eval);
  if (explode)
    for (std::size_t i = 1; i < best.PV.Mvs.size(); ++i) {
      node = AddMove(game, best.PV.Mvs[i], node, true);
      if (node == 0) break;
    }
  game.Modified = true;
  return true;
}

// The average depth is shown to one decimal through rounded tenths: depth_sum 127 over 10 moves
// gives a = 127, "12.7". Time keeps truncated tenths, so 12345 cs gives "123.4". A count of 0
// divides by 1, and a negative time reads 0.
std::string AnalysisSummary(int count, int depth_sum, std::int64_t elapsed_cs,
                            const TAnalysisWords& words) {
  const auto a = static_cast<long long>(
      std::llround(static_cast<double>(depth_sum) / std::max(count, 1) * 10.0));
  const long long e = std::max<std::int64_t>(elapsed_cs, 0);
  return words.depth + "=" + std::to_string(a / 10) + "." + std::to_string(a % 10) + ", " +
         words.time + "=" + std::to_string(e / 100) + "." + std::to_string((e / 10) % 10) + " " +
         words.sec;
}

int AnalysisWork(const TGame& game, const TGameAnalysisSettings& settings) {
  // Counts the moves the walk visits whose side is analysed.
  int work = 0;
  const std::vector<std::vector<int>> children = ChildrenIndex(game);
  // Mirrors TWalker's order on ChildrenIndex without moving the game: side lines first, then the
  // main continuation.
  auto line = [&](int a, auto&& self) -> void {
    for (int node = a;;) {
      const auto& next = children[static_cast<std::size_t>(node)];
      if (next.empty()) break;
      if (settings.variations)
        for (std::size_t i = 1; i < next.size(); ++i) self(next[i], self);
      const int x = next.front();
      // The move into x is played by the side to move at node: even
      // half-moves from the start are the first mover's.
      const bool first_mover = HalfMovesTo(game, x) % 2 == 1;
      const bool white_moves = (game.Header.FirstMove == white) == first_mover;
      if (white_moves ? settings.white : settings.black) ++work;
      node = x;
    }
  };
  if (!children.empty()) line(0, line);
  return work;
}

TGameAnalysisReport AnalyseGame(TGame& game, const TGameAnalysisSettings& settings,
                                const TNodeSearchFn& search, const TAnalysisWords& words,
                                const TGameAnalysisHooks& hooks) {
  const auto now = hooks.now ? hooks.now : [] { return NowCentiseconds(); };
  const std::int64_t start = now();
  TWalker walker(game, settings, search, hooks);
  walker.Line(0);
  TGameAnalysisReport report = walker.report;
  // The summary goes before the first move only when some move was annotated and slot 1 holds a
  // move.
  if (report.analysed > 0 && UsedSlot(game, 1)) {
    if (game.CommentsBef.size() < 2) game.CommentsBef.resize(2);
    game.CommentsBef[1] = AnalysisSummary(report.analysed, report.depth_sum, now() - start, words);
    game.Modified = true;
  }
  GoToMove(game, 0);
  return report;
}

TNodeSearchFn EngineNodeSearch(TEngineDriver& engine, const TEngineParams& params) {
  // The engine is held by reference and must outlive the returned function; params is copied.
  // Every root move gets an exact score, and a single legal move is not searched deeper. The root
  // scores come from the finished search's status record, best first.
  return [&engine, params](const TGame& game, std::int64_t soft, std::int64_t hard) {
    TEngineRequest request;
    request.task = TEngineTask::Search;
    request.params = params;
    request.analyse_all = true;
    request.soft_limit = soft;
    request.hard_limit = hard;
    request.depth_limit = 50;
    request.go_on_single = false;
    const TEngineResult r = engine.Think(game, request);
    TNodeSearch out;
    out.completed_depth = r.completed_depth;
    out.moves = engine.Snapshot().Moves;
    return out;
  };
}

namespace {

// One number as ScoreText writes it: "1.25", "x12" (a win in moves), "xN(5)"
// (a database win); the sign is read by the caller.
std::optional<int> ReadScoreMagnitude(std::string_view& t) {
  auto read_int = [&t](int& value) {
    std::size_t n = 0;
    value = 0;
    while (n < t.size() && n < 6 && std::isdigit(static_cast<unsigned char>(t[n])))
      value = value * 10 + (t[n++] - '0');
    t.remove_prefix(n);
    return n > 0;
  };
  int whole = 0;
  // "xN(5)" gives 1501 - 2 * 5 = 1491, and "x12" gives 2001 - 24 = 1977.
  if (t.starts_with("xN(")) {
    t.remove_prefix(3);
    if (!read_int(whole) || !t.starts_with(")")) return std::nullopt;
    t.remove_prefix(1);
    return 1501 - 2 * whole;
  }
  if (t.starts_with("x")) {
    t.remove_prefix(1);
    if (!read_int(whole)) return std::nullopt;
    return 2001 - 2 * whole;
  }
  int hundredths = 0;
  if (!read_int(whole) || !t.starts_with(".")) return std::nullopt;
  t.remove_prefix(1);
  const std::size_t before = t.size();
  // Exactly two decimals are required: "1.25" gives 125, while "1.5" is rejected.
  if (!read_int(hundredths) || before - t.size() != 2) return std::nullopt;
  return whole * 100 + hundredths;
}

std::optional<int> ReadScore(std::string_view& t) {
  const bool negative = t.starts_with("-");
  if (negative) t.remove_prefix(1);
  const std::optional<int> a = ReadScoreMagnitude(t);
  if (!a) return std::nullopt;
  return negative ? -*a : *a;
}

}  // namespace

std::optional<int> CommentScore(std::string_view t) {
  // A bound is read like an exact score: ">-0.35/12" gives -35.
  if (t.starts_with("<") || t.starts_with(">")) t.remove_prefix(1);
  const std::optional<int> score = ReadScore(t);
  if (!score) return std::nullopt;
  if (t.starts_with("..")) {  // a range: its lower end stands for it
    t.remove_prefix(2);
    if (!ReadScore(t)) return std::nullopt;
  }
  // The depth after the slash tells an engine comment from a remark that
  // merely starts with a number.
  if (t.size() < 2 || t[0] != '/' || !std::isdigit(static_cast<unsigned char>(t[1])))
    return std::nullopt;
  return score;
}

// Walks a copy of the game along first children from the start, leaving the caller's position
// untouched; ply 1 is the first move. Comment scores are from the mover's view and are negated for
// Black, so every point is from White's view. Moves without a readable score are skipped.
std::vector<TPlyScore> CommentScores(const TGame& game) {
  TGame walk = game;
  GoToMove(walk, 0);
  TDColor mover = walk.SideToMove;
  std::vector<TPlyScore> points;
  int node = 0;
  for (int ply = 1;; ++ply) {
    const std::vector<int> next = GetChildren(walk, node);
    if (next.empty()) break;
    node = next.front();
    const auto i = static_cast<std::size_t>(node);
    if (i < walk.CommentsAft.size())
      if (const std::optional<int> score = CommentScore(walk.CommentsAft[i]))
        points.push_back({ply, mover == white ? *score : -*score});
    mover = mover == white ? black : white;
  }
  return points;
}

}  // namespace kelvra
