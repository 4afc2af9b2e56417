#pragma once

// Engine matches and tournaments between parameter sets: the games, their
// scores, the round files and the cross table, and the three tuning tools
// (a match of ten bred candidates against the reference, a round-robin
// tournament with breeding between rounds, and scoring candidates on stored
// positions). Every game is appended to a database as soon as it ends, so a
// stopped run loses at most the game in progress.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/breed.h"
#include "engine/engine_params.h"
#include "game/game.h"
#include "play/engine_driver.h"
#include "protocol/hub_client.h"

namespace kelvra {

// Outcome of a finished game for the first player (side 0): 1 a win (result
// 1 or 4), -1 a loss (3 or 5), 0 a draw (2); nothing without a result.
std::optional<int> Side0Outcome(int result);

// Wins, losses and draws of one side; a win counts 2 points, a draw 1.
struct TMatchScore {
  int wins = 0, losses = 0, draws = 0;
  void Add(int outcome);  // 1 win, 0 draw, -1 loss
  TMatchScore& operator+=(const TMatchScore& o);
  TMatchScore Reversed() const { return {losses, wins, draws}; }
  int Games() const { return wins + losses + draws; }
  int Points() const { return 2 * wins + draws; }
  // (2 wins + draws) x 50 div games; 0 without games.
  int Percent() const;
};

// "+<wins>-<losses>=<draws> (<percent>%)", the text shown after every game.
std::string MatchScoreText(const TMatchScore& s);

// The Elo difference the score implies, and the half-width of its 95%
// confidence interval (from the spread of the game results). A score of
// 0% or 100% has no finite difference: it is capped at +/-999.
struct TEloEstimate {
  double diff = 0;
  double margin = 0;
};
TEloEstimate EloEstimate(const TMatchScore& s);

// A player taking part, with its name and its score: our engine with a
// parameter set, or (hub set) an outside engine run as a child process.
struct TCandidate {
  std::string name;
  std::shared_ptr<TEngineParams> params;
  int score = 0;
  std::shared_ptr<THubEngine> hub;
};

// The cross table: one line per candidate, its name and a blank right-aligned
// in 15 characters, then per column "*" on the diagonal or the points, each
// right-aligned in 4 characters, then " = " and the total.
std::string CrossTable(const std::vector<std::string>& names,
                       const std::vector<std::vector<int>>& points, const std::vector<int>& totals);

// Parents (1-based places) of a bred candidate.
// Engines Match: round 1 candidate i from 1..max(i - 1, 1) twice; later
// rounds the first from 1..2 and the second from 1..4.
std::pair<int, int> MatchParents(int round, int i, TBreedRandom& random);
// Engines Tourn: round 1 candidate j from 1..j - 1; later rounds the first
// from 1..max(best div 2, 1) and the second from 1..best.
std::pair<int, int> TournParents(int round, int j, int best, TBreedRandom& random);

// The position a match game starts from: the end of the opening's main line.
void SetUpFromOpening(const TGame& opening, TGame& game);

// What the tools play with.
struct TMatchEnvironment {
  TEngineDriver* driver = nullptr;
  std::uint8_t type = 0;
  TTimeControl control{};  // side 0's clock and period first
  int level = kLevelGrandmaster;
  int openings = 0;  // games 1..openings of the start-position database
  std::function<bool(int, TGame&)> read_opening;
  std::function<bool(TGame&)> store_game;        // appends a finished game
  std::function<void(const std::string&)> info;  // the text after every game
  std::function<void(const std::string&)> log;   // one line per game, for the CLI
  // Ends the whole run (the engine's StopThinking only ends the match
  // or pair being played, as the tools clear it before the next one).
  const std::atomic<bool>* quit = nullptr;
};

// Plays one game from the opening with `first` as side 0; the time control
// is applied anew (with clocks and periods exchanged when `exchanged`).
// An outside engine that fails (crash, no answer, illegal move, time overrun
// beyond its margin) loses the game, with the reason as the comment after
// the last move; its process is started anew for the next game.
// Stores the game and returns its outcome for side 0; nothing when the stop
// request ended it or it could not be stored (the game is then not kept).
std::optional<int> PlayMatchGame(TMatchEnvironment& env, const TGame& opening,
                                 const TCandidate& first, const TCandidate& second, bool exchanged,
                                 int round, int subround, const std::string& tournament,
                                 const std::string& site);

// Two games from the opening, a as side 0 and then b as side 0 with the
// clocks exchanged; the score is a's. The stop request is not cleared here.
TMatchScore PlayPair(TMatchEnvironment& env, const TGame& opening, int position,
                     const TCandidate& a, const TCandidate& b, const std::string& tournament,
                     const std::string& site);

// Appends text to a file at once (round files stay readable after a stop).
bool AppendText(const std::filesystem::path& path, const std::string& text);

// Engines Match: ten candidates against the reference, round after round
// (max_rounds 0: until the stop request); candidate files i.eng in the
// folder start round 1. Writes Round<r>.txt and <score>#<r>_<i>.eng there.
struct TEnginesMatchSettings {
  std::filesystem::path folder;
  int max_rounds = 0;
  std::uint64_t seed = 1;
};
void RunEnginesMatch(TMatchEnvironment& env, const TEngineParams& reference,
                     const TEnginesMatchSettings& settings);

// Engines Tourn: a round-robin of `total` candidates on `games` positions
// (all positions in order when games equals their number, else drawn at
// random), the best `best` kept and the others bred anew after a round.
struct TEnginesTournSettings {
  std::filesystem::path folder;                // round files and candidates
  int total = 20;                              // "Total functions"
  int best = 1;                                // "Best in round"
  int games = 0;                               // positions per round
  std::vector<std::filesystem::path> engines;  // the first candidates
  int mutate_stage = kBreedAllStages;
  bool mutate_static = true, mutate_dynamic = true;
  std::string name_prefix = "F";
  std::function<bool(int round)> run_next;  // asked after each round
  std::uint64_t seed = 1;
};
struct TEnginesTournResult {
  bool ok = false;
  std::string error;
  std::vector<TCandidate> ranking;  // after the last round, best first
};
TEnginesTournResult RunEnginesTourn(TMatchEnvironment& env, const TEngineParams& reference,
                                    const TEnginesTournSettings& settings);

// Test evfunc genet: candidates scored by how far their static evaluation
// lies from the two stored scores of each position (32-byte records of the
// learning file layout); lowest error first.
struct TEvfuncTestSettings {
  std::filesystem::path positions;
  std::filesystem::path folder;
  std::uint8_t type = 0;
  int total = 20, best = 1;
  int eval_shift = 0;  // 0: no limit on one difference
  std::vector<std::filesystem::path> engines;
  int mutate_stage = kBreedAllStages;
  bool mutate_static = true, mutate_dynamic = true;
  std::string name_prefix = "F";
  std::function<bool(int round)> run_next;
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(const std::string&)> progress;  // "Read =<n>", "Break"
  std::uint64_t seed = 1;
};
struct TEvfuncTestResult {
  bool ok = false;
  std::string error;
  std::vector<std::pair<std::string, std::int64_t>> ranking;  // name and error
};
TEvfuncTestResult RunEvfuncTest(const TEngineParams& reference,
                                const TEvfuncTestSettings& settings);

}  // namespace kelvra
