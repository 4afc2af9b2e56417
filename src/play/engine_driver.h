#pragma once

// The engine object: the one way to the engine's searches.
//
// A TEngineDriver owns the engine's tables (transposition table, endgame
// cache, evaluation parameters), its worker thread (started once, reused for
// every search) and the status record. A caller hands it a COPY of a game and
// a request; the worker searches that copy while the caller goes on, reads
// progress as plain data and applies the result to its own game:
//
//   TEngineDriver engine({.hash_megabytes = 64, .threads = 2});
//   TEngineRequest rq;
//   rq.task = TEngineTask::PlayMove;
//   rq.params = params;  rq.time_control = clocks;  rq.level = kLevelMaster;
//   engine.StartThinking(game, rq);          // the game is copied
//   ...                                      // every 25 ms:
//   TAnalysisInfo info = engine.Snapshot();  // depth, scores, lines, speed...
//   label = SearchLabel(info, ...);          // texts are the caller's
//   if (engine.TakeEngineFinished()) {
//     TEngineResult r = engine.Result();
//     if (!r.error.empty()) show(r.error);
//     else if (ApplyEngineMove(game, r)) ...  // the caller's game moves
//   }
//
// Think() runs a request to its end and returns the result; called from a
// tool that the engine runs (StartTool), it searches on the calling thread.
// StopThinking asks the running search to return with the best move found
// so far; StopEngineAndWait also ends a running tool and waits for the idle
// state without polling. Configuration changes (UpdateOptions) only while the
// engine is idle.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_params.h"
#include "engine/hash.h"
#include "engine/learn.h"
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

// One root move: the move, its score bounds, its line and the line's text.
struct TRootMoveInfo {
  TMove move;
  std::string PVs;
  TEval Eval;
  TPV PV;
};

// The root-move grid shows at most 127 moves (no type has more in one
// position; the search itself considers every move).
inline constexpr int kInfoMoves = 127;

// The status record: what the engine is doing, as plain data.
struct TAnalysisInfo {
  std::string EngineType;    // "Kelvra 3.0" or "Kelvra 2.11"
  std::string EngineNm;      // name of the parameter set
  int Depth = 0;             // the running iteration
  int CompletedDepth = 0;    // the last completed iteration
  int CurrentMove = 0;       // root move being searched, 1-based
  int TotalMoves = 0;        // legal root moves
  std::string PV;            // text of the best move's line
  TEval Eval;                // score bounds of the best move
  std::int64_t Elapsed = 0;  // centiseconds since the search start
  std::uint64_t Nodes = 0;   // evaluations
  std::uint64_t Visited = 0;
  std::uint64_t EdbHits = 0;
  int EdbMaxPieces = 0;                     // largest piece count of an endgame database hit
  std::int64_t EdbFiles = 0, EdbBytes = 0;  // endgame data in memory
  std::uint16_t CurrentGamePos = 0;         // node of the position searched
  bool AnalyseAll = false;
  std::uint64_t Version = 0;         // raised with every change the display shows
  std::vector<TRootMoveInfo> Moves;  // every root move, best first
};

// Score texts: "x<n>" a win in n moves, "xN(<n>)" a database win, else the
// score in men with two decimals; "-" in front for the losing side.
std::string ScoreText(int score);
// "<a" at most, ">a" at least, "a..b" both bounds, "a" exact.
std::string EvalText(const TEval& eval);
// Centiseconds as "s.hh".
std::string SecondsText(std::int64_t centiseconds);
// Thousands of evaluations per second: "<k>kN/s".
std::string SpeedText(const TAnalysisInfo& info);
// Endgame database use: "hits (files, <megabytes>MB)".
std::string EdbText(const TAnalysisInfo& info);

// Rows of the root-move grid: "*" on the move being searched, the score
// and the line of every root move (at most kInfoMoves).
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

// Charges a move's time to the mover's clock: it counts up with moves per
// period and runs down otherwise. Returns false when a running-down clock
// fell below zero (it is left at 0): the mover lost on time.
bool ChargeMoveTime(TTimeControl& t, int side, std::int32_t elapsed);

// The book's choice for the current position: the 1-based place of a move in
// the legal move list, or nothing.
using TBookHook = std::function<std::optional<int>(const TGame&, const TMoveList& legal)>;

// Notation of the engine's line texts.
struct TDriverNotation {
  int style = kStyleFull;
  std::string capture = ":";
  NotationOptions options;
};

// What the engine is asked to do.
enum class TEngineTask {
  PlayMove,  // a move under the time control and level: the book first, then a timed search
  Analyse,   // search until stopped (depth 49)
  Search,    // a root search with the request's own limits
};

struct TEngineRequest {
  TEngineTask task = TEngineTask::Analyse;
  TEngineParams params;
  // PlayMove: the clocks and the depth limit.
  TTimeControl time_control = SuddenDeath(18000);
  int level = kLevelGrandmaster;
  // Analyse and Search: an exact score for every root move.
  bool analyse_all = false;
  // Search: limits in centiseconds (the soft limit is halved), the depth
  // limit, and whether one legal move is searched deeper than one iteration.
  std::int64_t soft_limit = 100000000;
  std::int64_t hard_limit = 100000000;
  int depth_limit = 49;
  bool go_on_single = true;
};

// The outcome of a request.
struct TEngineResult {
  TEngineTask task = TEngineTask::Analyse;
  bool has_move = false;  // false without a legal move, after an error, or when the game was over
  TMove move;             // the best move (PlayMove: the move to play)
  bool from_book = false;
  int game_over = 0;        // PlayMove: the result code that ended the game before the search
  int completed_depth = 0;  // the last completed iteration (0: none)
  std::uint64_t nodes = 0, visited = 0;
  std::uint64_t parallel_children = 0;  // subtrees searched by helper threads
  std::int64_t search_time = 0;         // centiseconds from the search start to its end
  std::string error;                    // text of a failure inside the engine; empty when none
  // The position searched: ApplyEngineMove plays the move only there.
  int game_pos = 0;
  TBoard position{};
  TDColor side_to_move = white;
};

// Enters the result's move after the game's current node (the existing node
// when the move is already there, else a new node or side line) and makes it
// on the current board. Returns the node, or 0 when nothing was played: no
// move, the game is no longer at the position searched, or no room.
int ApplyEngineMove(TGame& game, const TEngineResult& result);

// End-of-game check of a game's current position (see TEngineDriver::CheckResult).
struct TGameEnd {
  int result = 0;       // 0 none, 1 White won, 2 draw, 3 Black won (with commit: the game's result)
  std::string message;  // "Draw", "White win!", "Black win!" or an error text; empty: none
  bool message_in_info_panel = false;  // else a message box
  bool result_set = false;             // the game's result was set: rebuild the notation
  bool clock_stopped = false;          // the game ended in play mode: stop the clock
};

// Progress reports, on the searching thread: after every root move and
// after every completed iteration. A callback runs inside the engine's work:
// it must not wait for the engine (StopEngineAndWait, Think, StartThinking).
enum class TProgressEvent { RootMove, Iteration };
using TProgressCallback = std::function<void(TProgressEvent, const TAnalysisInfo&)>;

struct TEngineOptions {
  std::int64_t hash_megabytes = 128;  // fixed at construction
  TLearnStore* learn = nullptr;       // fixed at construction; may be null
  int threads = 1;                    // threads for sibling subtrees below the root
  std::filesystem::path program_folder{};
  std::string edb_folder{};  // endgame databases; empty: ED in the program folder
  int edb_megabytes = 600;   // endgame files kept in memory before the cache is emptied
  TBookHook book_hook{};     // empty: no book
  TDriverNotation notation{};
  bool root_learning = true;  // store root results in the learning store
  bool use_learning = true;   // the search reads the learning store ("Use learning base")
  bool hash_replace = false;  // the table's replacement policy (THash::Replace)
  int book_move_delay_ms = 300;
};

struct TEngineTables;
struct TEdbCounters;

class TEngineDriver {
 public:
  explicit TEngineDriver(TEngineOptions options = {});
  ~TEngineDriver();
  TEngineDriver(const TEngineDriver&) = delete;
  TEngineDriver& operator=(const TEngineDriver&) = delete;

  // Everything but the table size and the learning store; only while idle.
  // A new endgame folder empties the endgame cache.
  void UpdateOptions(const TEngineOptions& options);
  // Empties the transposition table and the endgame cache (a new game type,
  // "Clear hash"); only while idle.
  void ClearTables();

  // Stops what runs, then starts the request on a copy of the game.
  void StartThinking(const TGame& game, const TEngineRequest& request,
                     TProgressCallback progress = {});
  // Runs the request to its end and returns its result.
  TEngineResult Think(const TGame& game, const TEngineRequest& request,
                      TProgressCallback progress = {});
  // Runs a tool (a match, a tournament) on the engine's thread; the engine is
  // busy until it returns. The tool searches through Think (StartThinking
  // from a tool would wait for the tool itself).
  void StartTool(std::function<void()> tool);

  // Asks the running search to return with its best move so far. The request
  // holds until new work starts, so it is not lost while a search sets up.
  void StopThinking();
  // True once StopThinking or StopEngineAndWait was asked for the running
  // work; ClearStopRequest forgets a StopThinking (a tool going on with its
  // next match), never a StopEngineAndWait.
  bool StopRequested() const;
  void ClearStopRequest();
  // Stops the running search and tool and waits until the engine is idle.
  void StopEngineAndWait();
  // Waits until the engine is idle, without stopping it.
  void WaitIdle() const;
  bool EngineBusy() const;
  // True once after the engine finished a request or tool.
  bool TakeEngineFinished();
  // The result of the last request started with StartThinking.
  TEngineResult Result() const;
  // A copy of the status record; while a search runs, its time and node
  // count are the live ones.
  TAnalysisInfo Snapshot() const;
  // The endgame cache's counters (atomic reads; any time).
  TEdbCounters EdbCounters() const;

  // Checks the game's current position for the end: no legal move, an
  // endgame database result (with probe; only while the engine is idle or
  // from its tool), a draw by repetition or by the king-move rules. With
  // commit the game's result is set; in play mode a side without a move
  // loses the game whatever commit says.
  TGameEnd CheckResult(TGame& game, bool probe, bool draw_message, bool commit, bool play_mode);

 private:
  struct TJob;
  struct TRootState;
  // Stops what runs, then hands the job to the worker.
  void Submit(std::unique_ptr<TJob> job);
  void WorkerLoop();
  TEngineResult Execute(TGame& game, const TEngineRequest& request,
                        const TProgressCallback& progress);
  void ResetStopFlag();
  void RootSearch(const TGame& game, std::int64_t soft_limit, std::int64_t hard_limit,
                  int depth_limit, const TEngineParams& params, bool go_on_single,
                  const TProgressCallback& progress, TEngineResult& result);
  void PlayMove(const TGame& game, const TEngineRequest& request, const TProgressCallback& progress,
                TEngineResult& result);
  void StatusTexts(TRootState& st, bool iteration_end);
  void Publish(TProgressEvent event, const TProgressCallback& progress);

  // Waits on the idle state without holding other locks.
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

  TEngineOptions options_;
  std::unique_ptr<TEngineTables> tables_;  // table, endgame cache, searches

  mutable std::mutex InfoLock;  // guards AnalysisInfo
  TAnalysisInfo AnalysisInfo;

  TManualResetEvent EngineIdle{true};  // signalled while nothing runs
  std::atomic<bool> EngineFinished{false};
  std::atomic<bool> stop_asked_{false};  // StopThinking since the work started
  std::atomic<bool> stop_all_{false};    // StopEngineAndWait since the work started
  std::atomic<bool> searching_{false};   // a root search runs: Snapshot reads live counters

  mutable std::mutex job_mutex_;
  std::condition_variable job_cv_;
  std::unique_ptr<TJob> job_;
  bool quit_ = false;
  TEngineResult result_;  // guarded by job_mutex_
  std::thread worker_;
};

// The line that starts with `first` in the game's current position, read
// back through the learning table (when it holds the game's type) and the
// transposition table (mask_tables: the tables hold mask search results) up
// to 100 moves, and its text with move numbers. A line that comes back to
// one of its earlier positions with the same side to move ends there, its
// text with "=".
void ReadPV(const THash& trans, const TLearnStore* learn, const TGame& game, const TMove& first,
            bool mask_tables, const TDriverNotation& notation, TPV& pv, std::string& text);

// Half-moves from the start position to the node.
int HalfMovesTo(const TGame& game, int node);

}  // namespace kelvra
