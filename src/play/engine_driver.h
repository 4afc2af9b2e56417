#pragma once

// The engine driver: the layer between the program and the searches. It
// owns the engine's tables, runs the root search (iterative deepening over
// the root moves), lets the engine make a move in a game under a time
// control, and reports what it is doing through a status record guarded by a
// lock. The engine runs on one worker thread at a time; the caller talks to
// it only through the status record, the idle event, the stop flag, the
// thread message and the refresh requests.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "endgame/edb.h"
#include "engine/engine_params.h"
#include "engine/hash.h"
#include "engine/learn.h"
#include "engine/search.h"
#include "game/game.h"
#include "game/notation.h"

namespace kelvra {

// Score bounds: equal bounds are exact; max = 32000 means "at least min",
// min = -32000 "at most max".
inline constexpr std::int16_t kEvalUnbounded = 32000;
struct TEval {
  std::int16_t min = 0;
  std::int16_t max = 0;
  friend bool operator==(const TEval&, const TEval&) = default;
};

// A principal variation of at most 100 moves; Repetition marks a line that
// came back to an earlier position (its text ends with "=").
inline constexpr int kMaxPVLength = 100;
struct TPV {
  std::uint8_t Length = 0;
  std::vector<TMove> Mvs;
  bool Repetition = false;
};

struct TRootMoveInfo {
  std::string PVs;  // text of the move's line
  TEval Eval;
  TPV PV;
};

// Entries 1..127 of the status record describe root moves (a display limit:
// the search itself considers every move).
inline constexpr int kInfoMoves = 127;

struct TAnalysisInfo {
  std::string EngineType;     // "Kelvra 3.0" or "Kelvra 2.11"
  std::string EngineNm;       // name of the parameter set
  std::string Depth;          // depth of the running iteration
  std::string DepthProgress;  // " (i/n)"
  std::string Speed;          // "<k>kN/s"
  std::string PV;             // line of the best move
  std::string Time;           // "s.hh"
  std::string Edb;            // "hits (files, MBMB)"
  std::uint16_t CurrentGamePos = 0;
  TEval Eval;
  bool Updated = false;
  bool AnalyseAll = false;
  std::uint8_t TotalMoves = 0;
  std::uint8_t CurrentMove = 0;
  TPV TempPV;
  std::array<TRootMoveInfo, kInfoMoves + 2> Moves;  // 1..127; 128 spare
};

// Score texts: "x<n>" a win in n moves, "xN(<n>)" a database win, else the
// score in men with two decimals; "-" in front for the losing side.
std::string ScoreText(int score);
// "<a" at most, ">a" at least, "a..b" both bounds, "a" exact.
std::string EvalText(const TEval& eval);

// The engine status as the program shows it: engine and parameter set,
// depth and root move, speed, time, endgame database use (with the largest
// piece count of a hit; "EDB n/a" without hits), then the score and the
// line of the best move. Lines end with "\r".
std::string StatusText(const TAnalysisInfo& info, int edb_max_pieces, std::uint64_t edb_hits);

// Rows of the root-move grid: "*" on the move being searched, the score
// and the line of every root move.
struct TRootGridRow {
  std::string mark, eval, line;
};
std::vector<TRootGridRow> RootGridRows(const TAnalysisInfo& info);

// Centiseconds as h:mm:ss (the clock label drops the first hour digit) and
// as hh:mm:ss.
std::string ClockText(std::int64_t centiseconds);
std::string ClockText2(std::int64_t centiseconds);

// Search depths of the levels.
inline constexpr int kLevelGrandmaster = 50;
inline constexpr int kLevelMaster = 15;
inline constexpr int kLevelCandidate = 13;
inline constexpr int kLevel1 = 11;
inline constexpr int kLevel2 = 9;
inline constexpr int kLevel3 = 7;

// Time control: [0] White's clock, [1] Black's clock, [2] moves per period
// (0: the whole game), [3] White's and [4] Black's time per period; all in
// centiseconds.
using TTimeControl = std::array<std::int32_t, 5>;
TTimeControl SuddenDeath(std::int32_t centiseconds);  // "3 minutes" = SuddenDeath(18000)
TTimeControl PerMove(std::int32_t centiseconds);      // "3 sec" = PerMove(300)

// Soft and hard limits of an engine move for the side to move.
struct TMoveTime {
  std::int64_t soft = 0;
  std::int64_t hard = 0;
};
TMoveTime MoveTimeLimits(const TTimeControl& t, int side, std::uint8_t type);

// A root move with its status entry, in the root order.
struct TRootEntry {
  TMove move;
  TRootMoveInfo info;
};

// Report of a completed iteration.
struct TIterationReport {
  int depth = 0;
  std::int64_t elapsed = 0;  // centiseconds
  std::uint64_t nodes = 0;   // evaluations
  std::uint64_t visited = 0;
  const std::vector<TRootEntry>* moves = nullptr;  // best first
};
using TIterationSink = std::function<void(const TIterationReport&)>;

// The book's choice for the current position: the 1-based place of a move in
// the legal move list, or nothing. Empty while no book is open.
using TBookHook = std::function<std::optional<int>(const TGame&, const TMoveList& legal)>;

// A manual-reset event.
class TManualResetEvent {
 public:
  explicit TManualResetEvent(bool signalled) : signalled_(signalled) {}
  void Set();
  void Reset();
  bool IsSet() const;
  void Wait() const;

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  bool signalled_;
};

// Notation of the driver's texts.
struct TDriverNotation {
  int style = kStyleFull;
  std::string capture = ":";
  NotationOptions options;
};

class TEngineDriver {
 public:
  // The transposition table gets hash_megabytes; learn (the learning store
  // of the program) may be null.
  explicit TEngineDriver(std::int64_t hash_megabytes = 128, TLearnStore* learn = nullptr);
  ~TEngineDriver();
  TEngineDriver(const TEngineDriver&) = delete;
  TEngineDriver& operator=(const TEngineDriver&) = delete;

  THash TransTable;
  TEndgameDb Edb;
  TLearnStore* Learn;
  TSearchEngine Search;

  // The status record and its lock.
  std::mutex InfoLock;
  TAnalysisInfo AnalysisInfo;

  // Signalled while no engine thread runs.
  TManualResetEvent EngineIdle{true};
  bool EngineBusy() const { return !EngineIdle.IsSet(); }
  // Set by a worker when it ends; cleared by the caller.
  std::atomic<bool> EngineFinished{false};

  // Asks the running search to stop. The request holds until new work
  // starts (StartThinking, an engine tool), so a stop that comes while the
  // worker is still setting up is not lost when the search clears its flag.
  void StopThinking() {
    stop_asked_.store(true);
    Search.StopSearch.store(1);
  }
  // Clears the search's stop flag for a new search, unless a stop was asked.
  // The order (clear, then look at the request) makes a StopThinking racing
  // with it always leave the flag raised.
  void ResetStopFlag() {
    Search.StopSearch.store(0);
    if (stop_asked_.load()) Search.StopSearch.store(1);
  }
  // Forgets an earlier stop request; called before new work starts.
  void ClearStopRequest() { stop_asked_.store(false); }
  // Raises the stop flag every 100 ms while the engine is busy, then waits
  // for the idle event.
  void StopEngineAndWait();

  // One pending message for the caller: info panel (true) or message box.
  void ShowThreadMessage(const std::string& text, bool info_panel);
  // Takes the pending message, if any.
  bool TakeThreadMessage(std::string& text, bool& info_panel);

  // Requests to the caller's display, raised from any thread.
  std::atomic<bool> RepaintRequest{false};
  std::atomic<bool> BookRefreshRequest{false};
  std::atomic<int> NotationRequest{0};  // bits 1 show, 16 rebuild, 256 header

  // Controller state read by the engine.
  TTimeControl TimeControl = SuddenDeath(18000);
  int Level = kLevelGrandmaster;
  bool AnalysisMode = false;
  std::atomic<bool> StopRequest{false};  // ends game analysis, autoplay and matches
  std::atomic<bool> ClockRunning{false};
  bool RootLearning = true;  // store root results in the learning store
  int BookMoveDelayMs = 300;
  TBookHook BookHook;
  TDriverNotation Notation;
  // Files and bytes of endgame data in memory, for the status text (those of
  // Edb unless replaced).
  std::function<std::pair<std::int64_t, std::int64_t>()> EdbMemory;

  // Depth of the last completed iteration of the last root search.
  int CompletedDepth = 0;

  // Starts the analysis thread on the game (which must stay alive and
  // untouched by the caller until the engine is idle again).
  void StartThinking(TGame& game, const TEngineParams& params);

 private:
  void JoinWorker();
  std::thread worker_;
  std::atomic<bool> stop_asked_{false};
  std::mutex message_mutex_;
  std::string message_;
  bool message_info_ = false;
  bool message_pending_ = false;
};

// Iterative deepening over the root moves of the game's current position.
// Limits in centiseconds (the soft limit is halved); best receives move 1 of
// the last ordering (untouched without legal moves). Returns the depth of the
// last completed iteration (0 when none completed).
int RootSearch(TEngineDriver& d, TGame& game, std::int64_t soft_limit, std::int64_t hard_limit,
               TMove& best, int depth_limit, const TEngineParams& params, bool go_on_single,
               const TIterationSink& on_iteration = {});

// The line that starts with `first` in the game's current position, read
// back through the learning and transposition tables (mask_tables: the
// tables hold mask search results) up to 100 moves, and its text with move
// numbers. A line that comes back to one of its earlier positions with the
// same side to move ends there, its text with "=".
void ReadPV(TEngineDriver& d, const TGame& game, const TMove& first, bool mask_tables, TPV& pv,
            std::string& text);

// Lets the engine make its move in the game: the book when the hook gives
// one, else a timed search; the move is entered after the current node.
void PlayMove(TEngineDriver& d, TGame& game, const TEngineParams& params);

// Half-moves from the start position to the node.
int HalfMovesTo(const TGame& game, int node);

}  // namespace kelvra
