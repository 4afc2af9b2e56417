/*
 * Runs engine searches on one worker thread and turns their progress into display text. Submit
 * stops any running job, clears the stop flags and the idle event, then hands a search request or
 * a tool function to WorkerLoop. The worker runs the job, stores its result under job_mutex_ and
 * only then raises EngineFinished and EngineIdle. Execute either plays a move (book hook first,
 * then a time-limited RootSearch) or analyses with RootSearch. RootSearch deepens iteratively over
 * the root moves with the board search, the mask search or generation 2, and publishes
 * AnalysisInfo under InfoLock through the progress callback. Free helpers format scores, clocks
 * and speeds, charge clock time and split it into per-move limits.
 */
#include "play/engine_driver.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "endgame/edb.h"
#include "engine/search.h"
#include "engine/search2.h"
#include "game/draw_rules.h"
#include "rules/bitboard64.h"
#include "rules/maskgen.h"
#include "rules/movegen.h"

namespace kelvra {

// The tables the searches share; they live as long as the engine.
struct TEngineTables {
  // The hash size is floored at 1 MB so the table always gets slots. Members are built in
  // declaration order, so TransTable and Edb exist before Search takes references to them, and
  // Search exists before Search2 is built from it.
  TEngineTables(std::int64_t hash_megabytes, TLearnStore* learn)
      : TransTable(HashSlotsForMegabytes(std::max<std::int64_t>(hash_megabytes, 1))),
        Learn(learn),
        Search(TransTable, learn, &Edb),
        Search2(Search) {}
  THash TransTable;
  TEndgameDb Edb;
  TLearnStore* Learn;
  TSearchEngine Search;
  TSearch2 Search2;  // generation 2; shares Search's tables, counters and clock
};

// One unit of work for the worker. The game is held by value, so the caller's game may change
// while the job runs.
struct TEngineDriver::TJob {
  TGame game;
  TEngineRequest request;
  TProgressCallback progress;
  std::function<void()> tool;  // set: a tool instead of a request
};

namespace {

// Zero-pads values below 10: 7 becomes "07", 42 stays "42".
std::string TwoDigits(std::int64_t v) {
  return (v < 10 ? "0" : "") + std::to_string(v);
}

// Saturates instead of wrapping: 40000 becomes 32767 and -40000 becomes -32768.
std::int16_t Clamp16(int v) {
  return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

// The position as the mask search sees it: the side to move as White.
TBitBoard64 SideToMoveMasks(const TBoard& board, bool black, std::uint8_t type) {
  TBitBoard64 p = BoardToBit64(board, type);
  if (black) MirrorMasks(p, type);
  return p;
}

// Any Engine value other than kSearch2 and kMaskSearch gets the last name.
const char* EngineTypeName(const TEngineParams& params) {
  return params.Engine == kSearch2      ? "Kelvra 4"
         : params.Engine == kMaskSearch ? "Kelvra 3.0"
                                        : "Kelvra 2.11";
}

// Generation 2 runs where the type has the 64-bit generator; elsewhere its
// request is searched by the board search.
bool UsesSearch2(const TEngineParams& params, std::uint8_t type) {
  return params.Engine == kSearch2 && HasMaskGenerator(type);
}

}  // namespace

// Works on the magnitude and adds the sign at the end. From 1740 up it prints "x" and (2001 -
// min(a, 2000)) / 2, so a = 1995 gives "x3". From 1400 it prints "xN(k)" with k = (1501 - a) / 2,
// so 1450 gives "xN(25)". Below that it prints hundredths as a decimal, so 135 gives "1.35" and -7
// gives "-0.07".
std::string ScoreText(int score) {
  const bool negative = score < 0;
  const int a = std::abs(score);
  std::string text;
  if (a >= 1740) {
    text = "x" + std::to_string((2001 - std::min(a, 2000)) / 2);
  } else if (a >= 1400) {
    text = "xN(" + std::to_string((1501 - a) / 2) + ")";
  } else {
    text = std::to_string(a / 100) + "." + TwoDigits(a % 100);
  }
  return negative ? "-" + text : text;
}

// An open upper bound prints as ">" and the lower bound, so {25, kEvalUnbounded} gives ">0.25". An
// open lower bound prints as "<" and the upper bound, and any other range prints as "min..max".
std::string EvalText(const TEval& eval) {
  if (eval.min == eval.max) return ScoreText(eval.min);
  if (eval.max == kEvalUnbounded) return ">" + ScoreText(eval.min);
  if (eval.min == -kEvalUnbounded) return "<" + ScoreText(eval.max);
  return ScoreText(eval.min) + ".." + ScoreText(eval.max);
}

// Centiseconds to seconds with two decimals: 1234 gives "12.34".
std::string SecondsText(std::int64_t cs) {
  return std::to_string(cs / 100) + "." + TwoDigits(cs % 100);
}

// Elapsed is in centiseconds and is floored at 1 to avoid dividing by zero. Nodes / cs / 10 is
// nodes per millisecond, which equals thousands per second: 500000 nodes in 250 cs gives 200,
// shown as "200kN/s".
std::string SpeedText(const TAnalysisInfo& info) {
  const double elapsed = static_cast<double>(std::max<std::int64_t>(info.Elapsed, 1));
  return std::to_string(std::llround(static_cast<double>(info.Nodes) / elapsed / 10.0)) + "kN/s";
}

// Bytes are shown in whole mebibytes, truncated, so 3,500,000 bytes shows as "3MB".
std::string EdbText(const TAnalysisInfo& info) {
  return std::to_string(info.EdbHits) + " (" + std::to_string(info.EdbFiles) + ", " +
         std::to_string(info.EdbBytes / 1048576) + "MB)";
}

std::vector<TRootGridRow> RootGridRows(const TAnalysisInfo& info) {
  std::vector<TRootGridRow> rows;
  // Taking the smallest of the three bounds keeps the index inside Moves even when TotalMoves is
  // larger than the vector.
  const int shown = std::min({info.TotalMoves, kInfoMoves, static_cast<int>(info.Moves.size())});
  for (int i = 1; i <= shown; ++i) {
    const TRootMoveInfo& m = info.Moves[static_cast<std::size_t>(i - 1)];
    // Rows are 1-based, so CurrentMove marks its row with "*".
    rows.push_back({i == info.CurrentMove ? "*" : "", EvalText(m.Eval), m.PVs});
  }
  return rows;
}

// Formats centiseconds as hh:mm:ss, with negative values shown as zero: 366000 gives "01:01:00".
// Hours are not wrapped at 24.
std::string ClockText2(std::int64_t cs) {
  cs = std::max<std::int64_t>(cs, 0);
  return TwoDigits(cs / 360000) + ":" + TwoDigits(cs / 6000 % 60) + ":" + TwoDigits(cs / 100 % 60);
}

std::string ClockText(std::int64_t cs) {
  // Drops the first character of the hours, so "01:01:00" becomes "1:01:00".
  return ClockText2(cs).substr(1);
}

// Layout of the array: [0] and [1] are the two clocks, [2] is moves per period (0 means none), and
// [3] and [4] are the per-side amounts MoveTimeLimits divides. Here both clocks and both amounts
// start at cs.
TTimeControl SuddenDeath(std::int32_t cs) {
  return {cs, cs, 0, cs, cs};
}

// With t[2] = 1 the clocks start at zero and count up in ChargeMoveTime, and each move gets cs
// from MoveTimeLimits.
TTimeControl PerMove(std::int32_t cs) {
  return {0, 0, 1, cs, cs};
}

// Side 0 uses clock 0 and any other side uses clock 1. With periods (t[2] non-zero) the time is
// added and the call never reports a loss. Otherwise the time is subtracted, and an overdraft
// clamps the clock to 0 and returns false: 500 minus 700 leaves 0 and gives false.
bool ChargeMoveTime(TTimeControl& t, int side, std::int32_t elapsed) {
  std::int32_t& clock = t[side == 0 ? 0 : 1];
  if (t[2] != 0) {
    clock += elapsed;
    return true;
  }
  clock -= elapsed;
  if (clock >= 0) return true;
  clock = 0;
  return false;
}

TMoveTime MoveTimeLimits(const TTimeControl& t, int side, std::uint8_t type) {
  // Moves still expected in a game without periods.
  const std::int32_t k = (type == kEnglish || type == kItalian)                              ? 30
                         : (type == kInternational || type == kFrisian || type == kCanadian) ? 40
                                                                                             : 15;
  const std::int32_t m = t[2];
  const auto s = static_cast<std::size_t>(side != 0 ? 1 : 0);
  // Without periods: soft = clock / k and hard = clock / 3. International with 6000 cs gives soft
  // 150 and hard 2000. RootSearch halves the soft limit again.
  if (m == 0) return {t[s] / k, t[s] / 3};
  // With periods: soft = amount / m and hard is twice that, so PerMove(300) gives 300 and 600.
  return {t[3 + s] / m, 2 * t[3 + s] / m};
}

// Counts parent links from node back to node 0. The guard stops after Moves.size() steps, so
// cyclic parent links cannot loop forever, and an out-of-range node ends the count.
int HalfMovesTo(const TGame& game, int node) {
  int n = 0;
  for (std::size_t guard = 0;
       node > 0 && static_cast<std::size_t>(node) < game.Moves.size() && guard < game.Moves.size();
       ++guard) {
    ++n;
    node = game.Moves[static_cast<std::size_t>(node)].parent;
  }
  return n;
}

int ApplyEngineMove(TGame& game, const TEngineResult& result) {
  // Execute recorded the node, side and board the search started from. A result for any other
  // position, such as after the user moved meanwhile, is rejected with 0.
  if (!result.has_move || game.CurMovPos != result.game_pos ||
      game.SideToMove != result.side_to_move || !(game.CurBoard == result.position))
    return 0;
  const int node = AddMove(game, result.move, game.CurMovPos, true);
  // AddMove returning 0 also aborts before the board or side is touched.
  if (node == 0) return 0;
  game.CurMovPos = node;
  MakeMove(result.move, game.CurBoard, game.Header.TypeOfGame);
  game.SideToMove = game.SideToMove == white ? black : white;
  game.Modified = true;
  return node;
}

// ---------------------------------------------------------------------------
// The engine object

void TEngineDriver::TManualResetEvent::Set() {
  {
    const std::lock_guard lock(m_);
    signalled_ = true;
  }
  cv_.notify_all();
}

void TEngineDriver::TManualResetEvent::Reset() {
  const std::lock_guard lock(m_);
  signalled_ = false;
}

bool TEngineDriver::TManualResetEvent::IsSet() const {
  const std::lock_guard lock(m_);
  return signalled_;
}

void TEngineDriver::TManualResetEvent::Wait() const {
  std::unique_lock lock(m_);
  // The predicate guards against spurious wakeups and returns at once if the event is already set.
  cv_.wait(lock, [&] { return signalled_; });
}

TEngineDriver::TEngineDriver(TEngineOptions options)
    : options_(std::move(options)),
      tables_(std::make_unique<TEngineTables>(options_.hash_megabytes, options_.learn)) {
  // Passes the member itself; UpdateOptions skips the self-copy but still pushes the settings into
  // the tables. The worker thread is started last, after the tables exist.
  UpdateOptions(options_);
  worker_ = std::thread([this] { WorkerLoop(); });
}

TEngineDriver::~TEngineDriver() {
  // Stopping and waiting first means quit_ is raised while no job is running. A job still pending
  // would be run before the worker sees quit_.
  StopEngineAndWait();
  {
    const std::lock_guard lock(job_mutex_);
    quit_ = true;
  }
  job_cv_.notify_one();
  worker_.join();
}

void TEngineDriver::UpdateOptions(const TEngineOptions& options) {
  // The hash size and the learn pointer were fixed when the tables were built, so they are kept
  // from the current options and not taken from the new ones.
  const std::int64_t hash = options_.hash_megabytes;
  TLearnStore* const learn = options_.learn;
  if (&options != &options_) options_ = options;
  options_.hash_megabytes = hash;
  options_.learn = learn;
  tables_->Search.SetThreadsCount(std::max(options_.threads, 1));
  tables_->TransTable.Replace = options_.hash_replace;
  tables_->Search.UseLearning = options_.use_learning;
  TEndgameDb& edb = tables_->Edb;
  // A changed folder or memory budget invalidates the cached endgame files, so the cache is
  // dropped.
  if (edb.ProgramFolder != options_.program_folder || edb.EDPath != options_.edb_folder) {
    edb.ProgramFolder = options_.program_folder;
    edb.EDPath = options_.edb_folder;
    EdbClearCache(edb);
  }
  if (edb.EDBMemory != options_.edb_megabytes) {
    edb.EDBMemory = options_.edb_megabytes;
    EdbClearCache(edb);
  }
}

void TEngineDriver::ClearTables() {
  HashClear(tables_->TransTable);
  EdbClearCache(tables_->Edb);
}

void TEngineDriver::WorkerLoop() {
  for (;;) {
    std::unique_ptr<TJob> job;
    {
      std::unique_lock lock(job_mutex_);
      // Quitting with a job still queued runs that job first; the worker only returns when no job
      // is left.
      job_cv_.wait(lock, [&] { return job_ != nullptr || quit_; });
      if (!job_) return;
      job = std::move(job_);
    }
    TEngineResult result;
    if (job->tool) {
      try {
        job->tool();
      } catch (...) {
        // Execute catches its own exceptions, so only tools need this catch.
        result.error = "Exception in the engine tool";
      }
    } else {
      result = Execute(job->game, job->request, job->progress);
    }
    // Frees the job's game copy and callback before the result is announced.
    job.reset();
    {
      const std::lock_guard lock(job_mutex_);
      // result_ is stored before EngineFinished and EngineIdle are raised, so a thread woken by
      // EngineIdle reads this job's result in Result().
      result_ = std::move(result);
    }
    EngineFinished.store(true);
    EngineIdle.Set();
  }
}

void TEngineDriver::StartThinking(const TGame& game, const TEngineRequest& request,
                                  TProgressCallback progress) {
  // The game is copied into the job.
  Submit(std::make_unique<TJob>(TJob{game, request, std::move(progress), {}}));
}

void TEngineDriver::Submit(std::unique_ptr<TJob> job) {
  // Waiting first keeps a single job at a time. The flags are cleared only after the old job is
  // idle, so a stop meant for it cannot stop the new one.
  StopEngineAndWait();
  stop_asked_.store(false);
  stop_all_.store(false);
  EngineFinished.store(false);
  // EngineIdle is reset before the job is handed over, so a WaitIdle right after Submit cannot
  // return early.
  EngineIdle.Reset();
  {
    const std::lock_guard lock(job_mutex_);
    job_ = std::move(job);
  }
  job_cv_.notify_one();
}

TEngineResult TEngineDriver::Think(const TGame& game, const TEngineRequest& request,
                                   TProgressCallback progress) {
  // On the worker thread, for example inside a tool, submitting would wait for the worker itself
  // and never return. Instead the request runs in place on a copy.
  if (std::this_thread::get_id() == worker_.get_id()) {
    TGame copy = game;
    return Execute(copy, request, progress);
  }
  StartThinking(game, request, std::move(progress));
  WaitIdle();
  return Result();
}

void TEngineDriver::StartTool(std::function<void()> tool) {
  auto job = std::make_unique<TJob>();
  job->tool = std::move(tool);
  Submit(std::move(job));
}

void TEngineDriver::StopThinking() {
  // Also raises the search's own flag at once. stop_asked_ keeps ResetStopFlag from lowering that
  // flag when the same job starts another search.
  stop_asked_.store(true);
  tables_->Search.StopSearch.store(1);
}

bool TEngineDriver::StopRequested() const {
  return stop_asked_.load() || stop_all_.load();
}

void TEngineDriver::ClearStopRequest() {
  // Clears only stop_asked_; stop_all_ and the search's flag stay as they are.
  stop_asked_.store(false);
}

// Clears the search's stop flag for a new search, unless a stop was asked.
// The order (clear, then look at the requests) makes a StopThinking racing
// with it always leave the flag raised.
void TEngineDriver::ResetStopFlag() {
  tables_->Search.StopSearch.store(0);
  if (StopRequested()) tables_->Search.StopSearch.store(1);
}

void TEngineDriver::StopEngineAndWait() {
  if (EngineBusy()) {
    // stop_all_ is raised only for a running job, and Submit clears it for the next one.
    stop_all_.store(true);
    StopThinking();
  }
  EngineIdle.Wait();
}

void TEngineDriver::WaitIdle() const {
  EngineIdle.Wait();
}

bool TEngineDriver::EngineBusy() const {
  return !EngineIdle.IsSet();
}

bool TEngineDriver::TakeEngineFinished() {
  // The exchange reports each finished job to exactly one caller and clears the flag.
  return EngineFinished.exchange(false);
}

TEngineResult TEngineDriver::Result() const {
  const std::lock_guard lock(job_mutex_);
  return result_;
}

TEdbCounters TEngineDriver::EdbCounters() const {
  return tables_->Edb.Counters();
}

TAnalysisInfo TEngineDriver::Snapshot() const {
  TAnalysisInfo info;
  {
    const std::lock_guard lock(InfoLock);
    info = AnalysisInfo;
  }
  // Deep in a search one root move can take seconds: while a search runs,
  // time and node count are read live so that the display keeps moving.
  if (searching_.load(std::memory_order_acquire)) {
    const TSearchEngine& se = tables_->Search;
    info.Elapsed =
        std::max<std::int64_t>(1, NowCentiseconds() - se.StartTime.load(std::memory_order_relaxed));
    // Taking the max keeps the live node count from going below the value last published.
    info.Nodes = std::max(info.Nodes, se.Nodes.load(std::memory_order_relaxed));
  }
  return info;
}

void TEngineDriver::Publish(TProgressEvent event, const TProgressCallback& progress) {
  // The callback runs on the calling thread, normally the worker, and gets a copy of the info.
  if (progress) progress(event, Snapshot());
}

TEngineResult TEngineDriver::Execute(TGame& game, const TEngineRequest& request,
                                     const TProgressCallback& progress) {
  TEngineResult r;
  r.task = request.task;
  // These fields let ApplyEngineMove later reject the result if the game has moved on.
  r.game_pos = game.CurMovPos;
  r.position = game.CurBoard;
  r.side_to_move = game.SideToMove;
  ResetStopFlag();
  try {
    if (request.task == TEngineTask::PlayMove) {
      // Probe off, draw message on, commit off, play mode on. game is the job's own copy, so a
      // header result written here does not reach the caller's game.
      r.game_over = CheckResult(game, false, true, false, true).result;
      if (r.game_over == 0) PlayMove(game, request, progress, r);
    } else {
      {
        const std::lock_guard lock(InfoLock);
        // The evaluation name is shown only for the mask-based engines.
        const bool mask = request.params.Engine != kBoardSearch;
        AnalysisInfo.EngineType = EngineTypeName(request.params);
        AnalysisInfo.EngineNm = mask ? request.params.EvalFunc.Name : "";
        AnalysisInfo.AnalyseAll = request.analyse_all;
      }
      // Analysis uses very large time limits, depth 49, and keeps going with a single legal move.
      if (request.task == TEngineTask::Analyse)
        RootSearch(game, 100000000, 100000000, 49, request.params, true, progress, r);
      else
        RootSearch(game, request.soft_limit, request.hard_limit, request.depth_limit,
                   request.params, request.go_on_single, progress, r);
    }
  } catch (...) {
    // A failed search gives no move even if one had been chosen before the exception.
    r.has_move = false;
    r.error = request.task == TEngineTask::PlayMove
                  ? "!!! Exception in PlayMove!!!"
                  : "!!! Exception in analysis function -part 2!!!";
  }
  return r;
}

TGameEnd TEngineDriver::CheckResult(TGame& game, bool probe, bool draw_message, bool commit,
                                    bool play_mode) {
  TGameEnd end;
  try {
    const std::uint8_t type = game.Header.TypeOfGame;
    const bool black_to_move = game.SideToMove == black;
    TMoveList moves;
    // With no legal moves the side to move has lost.
    const int n = GenerateMoves(game.CurBoard, black_to_move, moves, type);
    end.result = n > 0 ? 0 : (black_to_move ? kResultWhiteWins : kResultBlackWins);

    // The database probe needs at most 10 pieces, both sides present and no capture pending. v is
    // seen from the side to move, which is White after mirroring: Black to move with v > 0 gives
    // (true != true) = false, so Black wins.
    if (probe && HasMaskLayout(type)) {
      TBitBoard64 p = BoardToBit64(game.CurBoard, type);
      if (black_to_move) MirrorMasks(p, type);
      std::int16_t v = 0;
      if (std::popcount(p.w | p.b) <= 10 && p.w != 0 && p.b != 0 && !CanCaptureMasks(p, type) &&
          EdbProbe(tables_->Edb, p, type, 1, 0, 0, v)) {
        if (v == 0)
          end.result = kResultDraw;
        else
          end.result = (v > 0) != black_to_move ? kResultWhiteWins : kResultBlackWins;
        if (commit) game.Header.Result = static_cast<std::uint8_t>(end.result);
      }
    }

    // A result already committed in the header wins over the one computed here.
    if (commit && game.Header.Result != 0) end.result = game.Header.Result;

    // A draw by rule overrides every result above.
    if (IsDrawByRule(game, game.CurMovPos)) {
      end.result = kResultDraw;
      if (draw_message) {
        end.message = "Draw";
        // The message goes to the info panel when a result was already recorded.
        end.message_in_info_panel = game.Header.Result != 0;
      }
      if (commit && game.Header.Result == 0) {
        game.Header.Result = kResultDraw;
        end.result_set = true;
      }
    }

    // In play mode a lost position is written to the header even without commit.
    if (play_mode && game.Header.Result == 0 && n == 0) {
      end.clock_stopped = true;
      game.Header.Result = black_to_move ? kResultWhiteWins : kResultBlackWins;
      end.result_set = true;
      // English and Pool call the first player Black.
      const bool swapped_names = type == kEnglish || type == kPool;
      const bool first_player_lost = !black_to_move;
      // first_player_lost is true when White is to move. With the names swapped, White losing is
      // announced as "White win!", because the winner is the player called White there.
      end.message = first_player_lost != swapped_names ? "Black win!" : "White win!";
      end.message_in_info_panel = false;
    }
  } catch (...) {
    end.message = "ERROR: Exception in Check Result!";
    end.message_in_info_panel = false;
  }
  return end;
}

// ---------------------------------------------------------------------------
// Root search

namespace {

// What reading a line back needs.
struct TLineContext {
  // References only: the context must not outlive the table, the learn store, the notation or the
  // game.
  const THash& trans;
  const TLearnStore* learn;
  const TDriverNotation& notation;
  const TGame& game;
  std::uint8_t type;
  TBoard root;
  bool black;            // Black to move at the root
  bool mask;             // the tables hold mask search results
  int moves_before = 0;  // half-moves from the start to the root
};

std::string MoveText(const TLineContext& c, const TMove& m, const std::string& capture) {
  return MoveToText(m, c.type, c.notation.style, capture, c.notation.options);
}

// Reads the line of a root move back through the learning and transposition
// tables into pv and its text.
void ReadLine(const TLineContext& c, const TMove& first, TPV& pv, std::string& text) {
  pv = TPV{};
  text.clear();
  TBoard board = c.root;
  bool black = c.black;
  // Positions are kept unmirrored, so any two can be compared regardless of the side to move.
  std::vector<TBitBoard64> seen{BoardToBit64(board, c.type)};
  TMove move = first;
  TMoveList legal;
  TMaskMoveList successors;
  while (pv.Length < kMaxPVLength) {
    pv.Mvs.push_back(move);
    ++pv.Length;
    text += MoveNumberPrefix(c.game, c.moves_before + pv.Length, pv.Length == 1);
    text += MoveText(c, move, c.notation.capture) + " ";
    MakeMove(move, board, c.type);
    black = !black;
    const TBitBoard64 now = BoardToBit64(board, c.type);
    bool repeated = false;
    // Only positions an even number of half-moves back have the same side to move, so only those
    // are checked. A match ends the line with "=".
    for (std::size_t back = 2; back <= seen.size() && !repeated; back += 2)
      repeated = seen[seen.size() - back] == now;
    if (repeated) {
      text += "=";
      pv.Repetition = true;
      return;
    }
    seen.push_back(now);
    if (!c.mask) return;

    // Both tables are keyed by the position with the side to move shown as White.
    const TBitBoard64 pos = SideToMoveMasks(board, black, c.type);
    THashRec64 e;
    bool found = false;
    // The learning table is tried first, and only when it belongs to this game type.
    if (c.learn && c.learn->Type() == c.type)
      found = HashProbe(c.learn->LearnTable, pos, e) && e.bestmove != 0;
    if (!found) found = HashProbe(c.trans, pos, e) && e.bestmove != 0;
    if (!found) return;
    // bestmove is a 1-based index into the mask successors; an index past their count cannot
    // belong to this position.
    if (GenerateMaskMoves(pos, c.type, successors) < e.bestmove) return;
    const TBitBoard64 target = successors[e.bestmove - 1];
    GenerateMoves(board, black, legal, c.type, c.notation.options.PoolChessNotation);
    bool matched = false;
    for (const TMove& m : legal) {
      TBoard next = board;
      MakeMove(m, next, c.type);
      TBitBoard64 q = BoardToBit64(next, c.type);
      // The successors come from the mirrored position when Black moves, so each candidate child
      // is mirrored the same way before comparing.
      if (black) MirrorMasks(q, c.type);
      if (q == target) {
        move = m;
        matched = true;
        break;
      }
    }
    if (!matched) return;
  }
}

// Stable selection sort of entries 0..last by the lower bound, best first.
void SortRoot(std::vector<TRootMoveInfo>& entries, std::size_t last) {
  // The caller passes the index of the move just searched, so later moves keep their order. A move
  // that failed low has min = -kEvalUnbounded and stays behind every scored move.
  for (std::size_t i = 0; i < last; ++i) {
    std::size_t k = i;
    for (std::size_t j = i + 1; j <= last; ++j)
      if (entries[j].Eval.min > entries[k].Eval.min) k = j;
    if (k != i) std::swap(entries[i], entries[k]);
  }
}

}  // namespace

void ReadPV(const THash& trans, const TLearnStore* learn, const TGame& game, const TMove& first,
            bool mask_tables, const TDriverNotation& notation, TPV& pv, std::string& text) {
  const std::uint8_t type = game.Header.TypeOfGame;
  const TLineContext c{trans,
                       learn,
                       notation,
                       game,
                       type,
                       game.CurBoard,
                       game.SideToMove == black,
                       mask_tables && HasMaskLayout(type),
                       HalfMovesTo(game, game.CurMovPos)};
  ReadLine(c, first, pv, text);
}

struct TEngineDriver::TRootState {
  TLineContext line;
  TSearchEngine& se;
  // Material classes of the root from White's view and from Black's (mirrored) view, passed to
  // every mask search.
  std::int32_t class_w = 0, class_b = 0;
  std::vector<TRootMoveInfo> entries;
};

namespace {

// Score of a root move from the root's side: the child searched by the
// selected generation.
int SearchChild(TSearchEngine& se, const TLineContext& c, std::int32_t class_w,
                std::int32_t class_b, const TBoard& child, int alpha, int beta, int depth) {
  // The child has the opponent to move; mirror = !c.black mirrors it when White moved at the root.
  // The score comes back from the child's side, so callers negate it.
  if (c.mask) {
    TSearchCall call;
    call.position = BoardToBit64(child, c.type);
    // The mask call takes 16-bit bounds and an 8-bit depth, so both are clamped; the board search
    // gets them unclamped.
    call.alpha = Clamp16(alpha);
    call.beta = Clamp16(beta);
    call.ply = 2;
    call.depth = static_cast<std::uint8_t>(std::clamp(depth, 0, 255));
    call.mirror = !c.black;
    call.root_class_w = class_w;
    call.root_class_b = class_b;
    call.type = c.type;
    se.MaskSearch(call);
    return call.result;
  }
  return se.BoardSearch(BoardToNewBoard(child, c.type), alpha, beta, 2, depth, !c.black, c.type);
}

// Stores the completed iteration's result for the root position.
void LearnRoot(TLearnStore* learn, const TLineContext& c, const TRootMoveInfo& best, int depth) {
  // Learning needs a store of this game type and mask tables.
  if (!learn || !c.mask || learn->Type() != c.type) return;
  const TBitBoard64 pos = SideToMoveMasks(c.root, c.black, c.type);
  // Positions of 10 pieces or fewer are skipped; that is the same limit CheckResult uses for
  // database probes.
  if (std::popcount(pos.w | pos.b) <= 10) return;
  TBoard child = c.root;
  MakeMove(best.move, child, c.type);
  // Mirrored by the root side, not the child's side, so the child is in the same frame as the
  // successors of pos.
  const TBitBoard64 target = SideToMoveMasks(child, c.black, c.type);
  TMaskMoveList successors;
  const int m = GenerateMaskMoves(pos, c.type, successors);
  int index = 0;
  for (int i = 0; i < m && index == 0; ++i)
    if (successors[i] == target) index = i + 1;
  THashRec64 r;
  r.pos = pos;
  r.minval =
      static_cast<std::int16_t>(std::clamp<int>(best.Eval.min, kNoLowerBound, kNoUpperBound));
  r.maxval =
      static_cast<std::int16_t>(std::clamp<int>(best.Eval.max, kNoLowerBound, kNoUpperBound));
  r.depth = static_cast<std::uint8_t>(std::clamp(depth, 0, 255));
  // Stays 0 when no successor matches; ReadLine treats 0 as no stored move.
  r.bestmove = static_cast<std::uint8_t>(std::min(index, 255));
  learn->LearnStore(r, -32000);
}

}  // namespace

// The status numbers after a root move (and at the end of an iteration),
// under the lock.
void TEngineDriver::StatusTexts(TRootState& st, bool iteration_end) {
  // Endgame counters are read before InfoLock is taken. At the end of an iteration the move list
  // shown is left as it was after the last root move.
  TSearchEngine& se = st.se;
  const std::int64_t elapsed =
      std::max<std::int64_t>(1, NowCentiseconds() - se.StartTime.load(std::memory_order_relaxed));
  const TEdbCounters edb = tables_->Edb.Counters();
  const std::lock_guard lock(InfoLock);
  TAnalysisInfo& info = AnalysisInfo;
  info.Elapsed = elapsed;
  info.Nodes = se.Nodes.load(std::memory_order_relaxed);
  info.Visited = se.Visited.load(std::memory_order_relaxed);
  info.EdbHits = se.EdbHits.load(std::memory_order_relaxed);
  info.EdbMaxPieces = se.EdbMaxPieces.load(std::memory_order_relaxed);
  info.EdbFiles = static_cast<std::int64_t>(edb.files_in_memory);
  info.EdbBytes = static_cast<std::int64_t>(edb.bytes_in_memory);
  if (!iteration_end) info.Moves = st.entries;
  ++info.Version;
}

void TEngineDriver::RootSearch(const TGame& game, std::int64_t soft_limit, std::int64_t hard_limit,
                               int depth_limit, const TEngineParams& params, bool go_on_single,
                               const TProgressCallback& progress, TEngineResult& result) {
  TSearchEngine& se = tables_->Search;
  // The soft limit gates new iterations after halving: with 150 cs, an iteration ending after 75
  // cs starts no further one.
  soft_limit /= 2;
  // With replacement off, every search starts with an empty table.
  if (!tables_->TransTable.Replace) HashClear(tables_->TransTable);
  SelectEvalParams(params, se.EvalParams());
  se.ResetCounters();
  result.completed_depth = 0;
  bool analyse_all = false;
  {
    const std::lock_guard lock(InfoLock);
    AnalysisInfo.CurrentGamePos = static_cast<std::uint16_t>(game.CurMovPos);
    AnalysisInfo.CompletedDepth = 0;
    analyse_all = AnalysisInfo.AnalyseAll;
  }
  // The endgame men table of the type is built (at most once per board size)
  // before the clock starts: it is set-up work, not thinking time.
  if (const std::uint8_t t = game.Header.TypeOfGame;
      IsValidGameType(t) && params.Engine != kBoardSearch && HasMaskLayout(t))
    EdbPrepareType(tables_->Edb, t);
  // The clock starts only after the set-up work.
  se.StartTime.store(NowCentiseconds());
  se.HardLimit.store(hard_limit);
  ResetStopFlag();
  searching_.store(true, std::memory_order_release);
  struct TSearchingFlag {
    std::atomic<bool>& flag;
    ~TSearchingFlag() { flag.store(false, std::memory_order_release); }
  } searching_guard{searching_};
  // Called on every exit so the counters reach the result even on early returns.
  const auto finish = [&] {
    result.nodes = se.Nodes.load();
    result.visited = se.Visited.load();
    result.parallel_children = se.ThreadsStarted.load();
    result.search_time = NowCentiseconds() - se.StartTime.load();
  };

  const std::uint8_t type = game.Header.TypeOfGame;
  if (!IsValidGameType(type)) return finish();
  // Learning is offered only if enabled. The mask flag selects mask-table line reading for the
  // mask search with a mask layout, or for generation 2 where it runs.
  TRootState st{{tables_->TransTable, options_.use_learning ? tables_->Learn : nullptr,
                 options_.notation, game, type, game.CurBoard, game.SideToMove == black,
                 (params.Engine == kMaskSearch && HasMaskLayout(type)) || UsesSearch2(params, type),
                 HalfMovesTo(game, game.CurMovPos)},
                se,
                0,
                0,
                {}};
  const TLineContext& c = st.line;
  if (c.mask) {
    TBitBoard64 p = BoardToBit64(c.root, type);
    st.class_w = EdbMaterialClass(tables_->Edb, p, type);
    MirrorMasks(p, type);
    st.class_b = EdbMaterialClass(tables_->Edb, p, type);
  }

  TMoveList moves;
  GenerateMoves(c.root, c.black, moves, type, options_.notation.options.PoolChessNotation);
  // Duplicate moves are removed so each distinct move is searched once.
  removedoublemoves(moves, c.root, type);
  const int n = static_cast<int>(moves.size());
  if (n == 0) return finish();
  st.entries.resize(moves.size());
  const std::string prefix = MoveNumberPrefix(game, c.moves_before + 1, true);
  for (std::size_t i = 0; i < moves.size(); ++i) {
    TRootMoveInfo& e = st.entries[i];
    e.move = moves[i];
    e.PVs = prefix + MoveText(c, moves[i], ":");
    e.PV.Length = 1;
    e.PV.Mvs = {moves[i]};
  }
  result.has_move = true;
  // The first generated move is the answer if the search is stopped before any move is scored.
  result.move = moves[0];
  {
    const std::lock_guard lock(InfoLock);
    AnalysisInfo.TotalMoves = n;
    AnalysisInfo.Eval = {0, 0};
    AnalysisInfo.Moves = st.entries;
  }

  const auto stopped = [&] { return se.StopSearch.load(std::memory_order_relaxed) != 0; };
  // Generation 2 deepens one ply at a time, searches the best move of the
  // last iteration in an aspiration window around its score and has helper
  // threads of its own for the whole search.
  const bool gen2 = UsesSearch2(params, type);
  TSearch2& s2 = tables_->Search2;
  // Once BeginSearch has run, EndSearch runs on every exit path.
  struct TSearch2Guard {
    TSearch2* s = nullptr;
    ~TSearch2Guard() {
      if (s) s->EndSearch();
    }
  } search2_guard;
  if (gen2) {
    TSearch2Root root;
    root.type = type;
    root.class_w = st.class_w;
    root.class_b = st.class_b;
    for (const TRootMoveInfo& e : st.entries) {
      TBoard child = c.root;
      MakeMove(e.move, child, type);
      // Children are given with the child's side to move shown as White.
      root.children.push_back(SideToMoveMasks(child, !c.black, type));
    }
    s2.BeginSearch(root, params.Search2Off, params.Weights);
    search2_guard.s = &s2;
  }
  int last_score = 0;
  std::string text;
  // Board and mask searches run depths 5, 7, 9 and so on; generation 2 runs 1, 2, 3 and so on.
  int depth = gen2 ? 0 : 3;
  for (;;) {
    depth += gen2 ? 1 : 2;
    int alpha = -kEvalUnbounded;
    for (int i = 0; i < n; ++i) {
      const auto iu = static_cast<std::size_t>(i);
      {
        const std::lock_guard lock(InfoLock);
        AnalysisInfo.CurrentMove = i + 1;
        AnalysisInfo.Depth = depth;
        ++AnalysisInfo.Version;
      }
      TRootMoveInfo& entry = st.entries[iu];
      TBoard child = c.root;
      MakeMove(entry.move, child, type);
      const auto search = [&](int a, int b) {
        if (gen2) return -s2.SearchChild(SideToMoveMasks(child, !c.black, type), a, b, depth);
        return -SearchChild(se, c, st.class_w, st.class_b, child, a, b, depth);
      };
      // A full window is used for the first move, for every move in analyse-all mode, and for all
      // moves on the first iteration, so each move gets an exact score once.
      if (i == 0 || analyse_all || depth == (gen2 ? 1 : 5)) {
        int s;
        if (gen2 && i == 0 && depth >= 4 && !(params.Search2Off & kSearch2NoAspiration) &&
            std::abs(last_score) < kDecidedScore) {
          // Aspiration: a narrow window around the last score, widened on
          // the side that failed until the score falls inside.
          int delta = 25;
          // With last_score 40 the window is 15..65. A result of 10 fails low, delta doubles to 50
          // and lo becomes -40 before the retry.
          int lo = last_score - delta, hi = last_score + delta;
          for (;;) {
            // The bounds are swapped and negated because search negates the child's score.
            s = search(-hi, -lo);
            if (stopped()) break;
            // A bound already at the full window is not widened, and the score is then accepted.
            if (s <= lo && lo > -kFullWindow) {
              delta *= 2;
              lo = std::max(s - delta, -kFullWindow);
            } else if (s >= hi && hi < kFullWindow) {
              delta *= 2;
              hi = std::min(s + delta, static_cast<int>(kFullWindow));
            } else {
              break;
            }
          }
        } else {
          s = search(-kFullWindow, kFullWindow);
        }
        // A stopped search's score is discarded, leaving the last completed order and move.
        if (stopped()) break;
        // Only the first move sets the aspiration center, since after sorting it is the best move
        // of the last iteration.
        if (i == 0) last_score = s;
        entry.Eval = {Clamp16(s), Clamp16(s)};
        alpha = s;
        TPV pv;
        ReadLine(c, entry.move, pv, text);
        const std::lock_guard lock(InfoLock);
        // In analyse-all mode a later move replaces the shown score only when it beats it.
        if (i == 0 || (analyse_all && s > AnalysisInfo.Eval.min)) {
          AnalysisInfo.Eval = {Clamp16(s), Clamp16(s)};
          AnalysisInfo.PV = text;
        }
        entry.PV = std::move(pv);
        entry.PVs = text;
      } else {
        // Null-window test against the best score so far.
        int s = search(-alpha - 1, -alpha);
        entry.Eval.max = Clamp16(s);
        if (stopped()) break;
        if (s <= alpha) {
          // Not better: only an upper bound of alpha is known.
          entry.Eval = {-kEvalUnbounded, Clamp16(alpha)};
        } else {
          // It failed high, so it becomes the answer at once. The display shows just this move
          // with an open upper bound while it is searched again with a full window.
          result.move = entry.move;
          {
            const std::lock_guard lock(InfoLock);
            AnalysisInfo.PV = prefix + MoveText(c, entry.move, options_.notation.capture);
            AnalysisInfo.Eval.max = kEvalUnbounded;
            entry.Eval = AnalysisInfo.Eval;
            ++AnalysisInfo.Version;
          }
          s = search(-kFullWindow, kFullWindow);
          entry.Eval = {Clamp16(s), Clamp16(s)};
          if (stopped()) break;
          // Alpha and the line change only if the full search confirms the move is better.
          // Otherwise the entry keeps its exact lower score.
          if (s > alpha) {
            alpha = s;
            TPV pv;
            ReadLine(c, entry.move, pv, text);
            const std::lock_guard lock(InfoLock);
            AnalysisInfo.Eval = {Clamp16(s), Clamp16(s)};
            AnalysisInfo.PV = text;
            entry.PV = std::move(pv);
            entry.PVs = text;
          }
        }
      }
      SortRoot(st.entries, iu);
      // Updated after every move, so a stop mid-iteration still returns the best move found so
      // far.
      result.move = st.entries[0].move;
      StatusTexts(st, false);
      Publish(TProgressEvent::RootMove, progress);
    }
    // An interrupted iteration does not count as completed and is not learned.
    if (stopped()) break;
    const std::int64_t elapsed = std::max<std::int64_t>(1, NowCentiseconds() - se.StartTime.load());
    result.move = st.entries[0].move;
    result.completed_depth = depth;
    if (options_.root_learning) LearnRoot(tables_->Learn, c, st.entries[0], depth);
    StatusTexts(st, true);
    {
      const std::lock_guard lock(InfoLock);
      AnalysisInfo.CompletedDepth = depth;
      AnalysisInfo.Elapsed = elapsed;
    }
    Publish(TProgressEvent::Iteration, progress);
    // The depth limit ends the search. So does passing the halved soft limit, or having a single
    // move when go_on_single is false.
    if (depth >= depth_limit) break;
    if (!(elapsed < soft_limit && (n >= 2 || go_on_single))) break;
  }
  result.move = st.entries[0].move;
  finish();
}

// ---------------------------------------------------------------------------

void TEngineDriver::PlayMove(const TGame& game, const TEngineRequest& request,
                             const TProgressCallback& progress, TEngineResult& result) {
  // The book hook returns a 1-based index; nothing, or an index out of range, falls through to the
  // search.
  const TEngineParams& params = request.params;
  {
    const std::lock_guard lock(InfoLock);
    AnalysisInfo.EngineType = EngineTypeName(params);
    AnalysisInfo.EngineNm = params.EvalFunc.Name;
    AnalysisInfo.AnalyseAll = false;
  }
  const std::uint8_t type = game.Header.TypeOfGame;
  TMoveList moves;
  GenerateMoves(game.CurBoard, game.SideToMove == black, moves, type,
                options_.notation.options.PoolChessNotation);
  removedoublemoves(moves, game.CurBoard, type);
  if (moves.empty()) return;

  if (options_.book_hook && params.UseBook) {
    const std::optional<int> choice = options_.book_hook(game, moves);
    if (choice && *choice >= 1 && *choice <= static_cast<int>(moves.size())) {
      result.move = moves[static_cast<std::size_t>(*choice - 1)];
      result.has_move = true;
      result.from_book = true;
      // The delay sleeps on the worker thread, and stop requests do not cut it short.
      std::this_thread::sleep_for(std::chrono::milliseconds(options_.book_move_delay_ms));
      return;
    }
  }
  // The limits come from the clock of the side to move, and request.level is the depth limit.
  const TMoveTime limits = MoveTimeLimits(request.time_control, game.SideToMove, type);
  RootSearch(game, limits.soft, limits.hard, request.level, params, false, progress, result);
}

}  // namespace kelvra
