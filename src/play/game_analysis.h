#pragma once

// Whole-game analysis and the engine playing both sides ("Coach").
//
// The game analysis walks a line backwards from its last move: for each move
// it searches the position before it within a time per move taken from the
// total, then marks the move "!" (a clear best choice) or "?" (a clear
// mistake), writes the score into the comment after a weaker move and adds
// the engine's better line as a variation. The search is a callback, so the
// annotation rules run without an engine in tests; EngineNodeSearch binds it
// to the engine object.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_params.h"
#include "game/game.h"
#include "play/engine_driver.h"

namespace kelvra {

struct TGameAnalysisSettings {
  int minutes = 5;  // total time for the whole analysis, 1..1440
  bool white = true;
  bool black = true;
  bool explode = true;      // add the engine's whole line, not only its first move
  bool variations = false;  // analyse the side lines as well
};

// Iterations below this depth say too little to annotate a move.
inline constexpr int kMinAnnotationDepth = 8;
// "!": the engine's first choice leads the second by more than this.
inline constexpr int kGoodMoveLead = 50;
// A move this much (or less) below the best is left alone; more gets the
// score and the engine's line; more than kBadMoveLoss also "?".
inline constexpr int kWeakMoveLoss = 20;
inline constexpr int kBadMoveLoss = 50;
// Move signs written by the analysis.
inline constexpr int kSignGood = 2;  // "!"
inline constexpr int kSignBad = 5;   // "?"

// Centiseconds per analysed move: the total over the number of moves to
// analyse (main-line half-moves, or used slots div 2 with side lines; at
// least 1), doubled when only one side is analysed.
std::int64_t AnalysisMoveTime(const TGame& game, const TGameAnalysisSettings& settings);

// One search of the position before a move.
struct TNodeSearch {
  int completed_depth = 0;
  std::vector<TRootMoveInfo> moves;  // every root move with its score, best first
};
// Searches the game's current position with the soft and hard limits
// (centiseconds).
using TNodeSearchFn =
    std::function<TNodeSearch(const TGame& game, std::int64_t soft, std::int64_t hard)>;

// Annotates node x (the game move that leads to it) from a search of its
// parent's position: sign, comment and the engine's line as described above.
// Returns false when the search was too shallow to say anything.
bool AnnotateMove(TGame& game, int x, const TNodeSearch& search, bool explode);

// The score of the game's move into x among the root moves of a search of
// its parent's position (the mover's view); nothing when it is not listed.
std::optional<int> PlayedMoveScore(const TGame& game, int x, const TNodeSearch& search);

// "Depth=<avg>, Time=<s.d> sec" with the language's words.
struct TAnalysisWords {
  std::string depth = "Depth";
  std::string time = "Time";
  std::string sec = "sec";
};
std::string AnalysisSummary(int count, int depth_sum, std::int64_t elapsed_cs,
                            const TAnalysisWords& words);

struct TGameAnalysisHooks {
  std::function<bool()> stop;                            // polled between moves
  std::function<void(const TGame&, int done)> progress;  // before and after every search
  std::function<std::int64_t()> now;  // centiseconds; default: the engine's clock
  // The score of every searched game move (node x), from White's side.
  std::function<void(int x, int white_score)> scored;
};

struct TGameAnalysisReport {
  int analysed = 0;  // moves annotated from a deep enough search
  int depth_sum = 0;
  int searched = 0;  // positions searched
  bool stopped = false;
};

// Analyses the game (main line, and side lines when asked) and writes the
// summary before the first move. A stop keeps what was done so far. The
// game is left at its start position.
TGameAnalysisReport AnalyseGame(TGame& game, const TGameAnalysisSettings& settings,
                                const TNodeSearchFn& search, const TAnalysisWords& words,
                                const TGameAnalysisHooks& hooks = {});

// Number of positions AnalyseGame will search (for a progress gauge).
int AnalysisWork(const TGame& game, const TGameAnalysisSettings& settings);

// The search of a game analysis through the engine: every root move gets an
// exact score, depth limit 50, no deeper search of a single legal move.
// Call it from a tool running on the engine (TEngineDriver::StartTool).
TNodeSearchFn EngineNodeSearch(TEngineDriver& engine, const TEngineParams& params);

// The scores that engine games and matches write after their moves
// ("<score>/<depth> - <time>", bounds as "<x", ">x" or "a..b"), per
// half-move of the main line and from White's side; moves without such a
// comment are left out. Lets a stored match game show its evaluation graph.
struct TPlyScore {
  int ply = 0;
  int white_score = 0;
};
std::vector<TPlyScore> CommentScores(const TGame& game);
// The score at the start of an engine comment, in hundredths of a man as the
// searching side saw it; nothing when the comment is not of that form.
std::optional<int> CommentScore(std::string_view comment);

}  // namespace kelvra
