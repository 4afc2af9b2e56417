#include "play/engine_driver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "game/fen.h"
#include "play/engine_game.h"
#include "rules/bitboard64.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

std::string TwoDigits(std::int64_t v) {
  return (v < 10 ? "0" : "") + std::to_string(v);
}

std::int16_t Clamp16(int v) {
  return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

// The position as the mask search sees it: the side to move as White.
TBitBoard64 SideToMoveMasks(const TBoard& board, bool black, std::uint8_t type) {
  TBitBoard64 p = BoardToBit64(board, type);
  if (black) MirrorMasks(p, type);
  return p;
}

}  // namespace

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

std::string EvalText(const TEval& eval) {
  if (eval.min == eval.max) return ScoreText(eval.min);
  if (eval.max == kEvalUnbounded) return ">" + ScoreText(eval.min);
  if (eval.min == -kEvalUnbounded) return "<" + ScoreText(eval.max);
  return ScoreText(eval.min) + ".." + ScoreText(eval.max);
}

std::string StatusText(const TAnalysisInfo& info, int edb_max_pieces, std::uint64_t edb_hits) {
  std::string text = info.EngineType + " [" + info.EngineNm + "]: Depth " + info.Depth +
                     info.DepthProgress + ", Speed=" + info.Speed + ",  Time=" + info.Time + ",  ";
  if (edb_hits > 0)
    text += "EDB" + std::to_string(edb_max_pieces) + "=" + info.Edb + "\r";
  else
    text += "EDB n/a";
  return text + "\r" + EvalText(info.Eval) + " " + info.PV + "\r\r";
}

std::vector<TRootGridRow> RootGridRows(const TAnalysisInfo& info) {
  std::vector<TRootGridRow> rows;
  for (int i = 1; i <= std::min<int>(info.TotalMoves, kInfoMoves); ++i) {
    const TRootMoveInfo& m = info.Moves[static_cast<std::size_t>(i)];
    rows.push_back({i == info.CurrentMove ? "*" : "", EvalText(m.Eval), m.PVs});
  }
  return rows;
}

std::string ClockText2(std::int64_t cs) {
  cs = std::max<std::int64_t>(cs, 0);
  return TwoDigits(cs / 360000) + ":" + TwoDigits(cs / 6000 % 60) + ":" + TwoDigits(cs / 100 % 60);
}

std::string ClockText(std::int64_t cs) {
  return ClockText2(cs).substr(1);
}

TTimeControl SuddenDeath(std::int32_t cs) {
  return {cs, cs, 0, cs, cs};
}

TTimeControl PerMove(std::int32_t cs) {
  return {0, 0, 1, cs, cs};
}

TMoveTime MoveTimeLimits(const TTimeControl& t, int side, std::uint8_t type) {
  // Moves still expected in a game without periods.
  const std::int32_t k = (type == kEnglish || type == kItalian)                              ? 30
                         : (type == kInternational || type == kFrisian || type == kCanadian) ? 40
                                                                                             : 15;
  const std::int32_t m = t[2];
  const auto s = static_cast<std::size_t>(side != 0 ? 1 : 0);
  if (m == 0) return {t[s] / k, t[s] / 3};
  return {t[3 + s] / m, 2 * t[3 + s] / m};
}

// ---------------------------------------------------------------------------

void TManualResetEvent::Set() {
  {
    const std::lock_guard lock(m_);
    signalled_ = true;
  }
  cv_.notify_all();
}

void TManualResetEvent::Reset() {
  const std::lock_guard lock(m_);
  signalled_ = false;
}

bool TManualResetEvent::IsSet() const {
  const std::lock_guard lock(m_);
  return signalled_;
}

void TManualResetEvent::Wait() const {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return signalled_; });
}

TEngineDriver::TEngineDriver(std::int64_t hash_megabytes, TLearnStore* learn)
    : TransTable(HashSlotsForMegabytes(std::max<std::int64_t>(hash_megabytes, 1))),
      Learn(learn),
      Search(TransTable, learn, &Edb) {
  EdbMemory = [this] {
    const TEdbCounters c = Edb.Counters();
    return std::pair<std::int64_t, std::int64_t>(static_cast<std::int64_t>(c.files_in_memory),
                                                 static_cast<std::int64_t>(c.bytes_in_memory));
  };
}

TEngineDriver::~TEngineDriver() {
  StopEngineAndWait();
}

void TEngineDriver::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

void TEngineDriver::StopEngineAndWait() {
  while (EngineBusy()) {
    StopThinking();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EngineIdle.Wait();
  JoinWorker();
}

void TEngineDriver::ShowThreadMessage(const std::string& text, bool info_panel) {
  const std::lock_guard lock(message_mutex_);
  message_ = text;
  message_info_ = info_panel;
  message_pending_ = true;
}

bool TEngineDriver::TakeThreadMessage(std::string& text, bool& info_panel) {
  const std::lock_guard lock(message_mutex_);
  if (!message_pending_) return false;
  text = message_;
  info_panel = message_info_;
  message_pending_ = false;
  return true;
}

void TEngineDriver::StartThinking(TGame& game, const TEngineParams& params) {
  ClockRunning.store(true);
  StopEngineAndWait();
  ClearStopRequest();
  EngineIdle.Reset();
  EngineFinished.store(false);
  worker_ = std::thread([this, &game, params] {
    ResetStopFlag();
    const int r = CheckResult(*this, game, false, true, false);
    if (r == 0 || AnalysisMode) {
      if (AnalysisMode) {
        try {
          {
            const std::lock_guard lock(InfoLock);
            const bool mask = params.Engine == kMaskSearch;
            AnalysisInfo.EngineType = mask ? "Kelvra 3.0" : "Kelvra 2.11";
            AnalysisInfo.EngineNm = mask ? params.EvalFunc.Name : "";
          }
          TMove best;
          RootSearch(*this, game, 100000000, 100000000, best, 49, params, true);
        } catch (...) {
          ShowThreadMessage("!!! Exception in analysis function -part 2!!!", false);
        }
      } else {
        PlayMove(*this, game, params);
      }
    }
    CheckResult(*this, game, false, true, true);
    EngineFinished.store(true);
    EngineIdle.Set();
  });
}

// ---------------------------------------------------------------------------
// Root search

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

namespace {

struct TRootState {
  TEngineDriver& d;
  const TGame& game;
  std::uint8_t type;
  TBoard root;
  bool black;  // Black to move at the root
  bool mask = false;
  std::int32_t class_w = 0, class_b = 0;
  int moves_before = 0;  // half-moves from the start to the root
  std::vector<TRootEntry> entries;
};

std::string MoveText(const TRootState& st, const TMove& m, const std::string& capture) {
  return MoveToText(m, st.type, st.d.Notation.style, capture, st.d.Notation.options);
}

// Score of a root move from the root's side: the child searched by the
// selected generation.
int SearchChild(TRootState& st, const TBoard& child, int alpha, int beta, int depth) {
  TSearchEngine& se = st.d.Search;
  if (st.mask) {
    TSearchCall c;
    c.position = BoardToBit64(child, st.type);
    c.alpha = Clamp16(alpha);
    c.beta = Clamp16(beta);
    c.ply = 2;
    c.depth = static_cast<std::uint8_t>(std::clamp(depth, 0, 255));
    c.mirror = !st.black;
    c.root_class_w = st.class_w;
    c.root_class_b = st.class_b;
    c.type = st.type;
    se.MaskSearch(c);
    return c.result;
  }
  return se.BoardSearch(BoardToNewBoard(child, st.type), alpha, beta, 2, depth, !st.black, st.type);
}

// Reads the line of a root move back through the learning and transposition
// tables into pv and its text.
void ReadLine(TRootState& st, const TMove& first, TPV& pv, std::string& text) {
  pv = TPV{};
  text.clear();
  TBoard board = st.root;
  bool black = st.black;
  std::vector<TBitBoard64> seen{BoardToBit64(board, st.type)};
  TMove move = first;
  TMoveList legal;
  TMaskMoveList successors;
  while (pv.Length < kMaxPVLength) {
    pv.Mvs.push_back(move);
    ++pv.Length;
    text += MoveNumberPrefix(st.game, st.moves_before + pv.Length, pv.Length == 1);
    text += MoveText(st, move, st.d.Notation.capture) + " ";
    MakeMove(move, board, st.type);
    black = !black;
    const TBitBoard64 now = BoardToBit64(board, st.type);
    bool repeated = false;
    for (std::size_t back = 2; back <= seen.size() && !repeated; back += 2)
      repeated = seen[seen.size() - back] == now;
    if (repeated) {
      text += "=";
      pv.Repetition = true;
      return;
    }
    seen.push_back(now);
    if (!st.mask) return;

    const TBitBoard64 pos = SideToMoveMasks(board, black, st.type);
    THashRec64 e;
    bool found = false;
    if (st.d.Learn && st.d.Learn->Type() == st.type)
      found = HashProbe(st.d.Learn->LearnTable, pos, e) && e.bestmove != 0;
    if (!found) found = HashProbe(st.d.TransTable, pos, e) && e.bestmove != 0;
    if (!found) return;
    if (GenerateMaskMoves(pos, st.type, successors) < e.bestmove) return;
    const TBitBoard64 target = successors[e.bestmove - 1];
    GenerateMoves(board, black, legal, st.type, st.d.Notation.options.PoolChessNotation);
    bool matched = false;
    for (const TMove& m : legal) {
      TBoard next = board;
      MakeMove(m, next, st.type);
      TBitBoard64 q = BoardToBit64(next, st.type);
      if (black) MirrorMasks(q, st.type);
      if (q == target) {
        move = m;
        matched = true;
        break;
      }
    }
    if (!matched) return;
  }
}

// Copies the root entries into the status record (under the lock).
void PublishEntries(TRootState& st) {
  TAnalysisInfo& info = st.d.AnalysisInfo;
  const std::size_t shown = std::min<std::size_t>(st.entries.size(), kInfoMoves);
  for (std::size_t i = 0; i < shown; ++i) info.Moves[i + 1] = st.entries[i].info;
}

void StatusTexts(TRootState& st) {
  TSearchEngine& se = st.d.Search;
  const std::int64_t elapsed =
      std::max<std::int64_t>(1, NowCentiseconds() - se.StartTime.load(std::memory_order_relaxed));
  const auto nodes = se.Nodes.load(std::memory_order_relaxed);
  std::int64_t files = 0, bytes = 0;
  if (st.d.EdbMemory) std::tie(files, bytes) = st.d.EdbMemory();
  const std::lock_guard lock(st.d.InfoLock);
  TAnalysisInfo& info = st.d.AnalysisInfo;
  info.Time = std::to_string(elapsed / 100) + "." + TwoDigits(elapsed % 100);
  info.Speed = std::to_string(
                   std::llround(static_cast<double>(nodes) / static_cast<double>(elapsed) / 10.0)) +
               "kN/s";
  info.Edb = std::to_string(se.EdbHits.load(std::memory_order_relaxed)) + " (" +
             std::to_string(files) + ", " + std::to_string(bytes / 1048576) + "MB)";
  PublishEntries(st);
  info.Updated = true;
}

// Stable selection sort of entries 0..last by the lower bound, best first.
void SortRoot(std::vector<TRootEntry>& entries, std::size_t last) {
  for (std::size_t i = 0; i < last; ++i) {
    std::size_t k = i;
    for (std::size_t j = i + 1; j <= last; ++j)
      if (entries[j].info.Eval.min > entries[k].info.Eval.min) k = j;
    if (k != i) std::swap(entries[i], entries[k]);
  }
}

// Stores the completed iteration's result for the root position.
void LearnRoot(TRootState& st, int depth) {
  TLearnStore* learn = st.d.Learn;
  if (!st.d.RootLearning || !learn || !st.mask || learn->Type() != st.type) return;
  const TBitBoard64 pos = SideToMoveMasks(st.root, st.black, st.type);
  if (std::popcount(pos.w | pos.b) <= 10) return;
  TBoard child = st.root;
  MakeMove(st.entries[0].move, child, st.type);
  const TBitBoard64 target = SideToMoveMasks(child, st.black, st.type);
  TMaskMoveList successors;
  const int m = GenerateMaskMoves(pos, st.type, successors);
  int index = 0;
  for (int i = 0; i < m && index == 0; ++i)
    if (successors[i] == target) index = i + 1;
  const TEval e = st.entries[0].info.Eval;
  THashRec64 r;
  r.pos = pos;
  r.minval = static_cast<std::int16_t>(std::clamp<int>(e.min, kNoLowerBound, kNoUpperBound));
  r.maxval = static_cast<std::int16_t>(std::clamp<int>(e.max, kNoLowerBound, kNoUpperBound));
  r.depth = static_cast<std::uint8_t>(std::clamp(depth, 0, 255));
  r.bestmove = static_cast<std::uint8_t>(std::min(index, 255));
  learn->LearnStore(r, -32000);
}

}  // namespace

void ReadPV(TEngineDriver& d, const TGame& game, const TMove& first, bool mask_tables, TPV& pv,
            std::string& text) {
  TRootState st{
      d, game, game.Header.TypeOfGame, game.CurBoard, game.SideToMove == black, false, 0, 0, 0, {}};
  st.mask = mask_tables && HasMaskLayout(st.type);
  st.moves_before = HalfMovesTo(game, game.CurMovPos);
  ReadLine(st, first, pv, text);
}

int RootSearch(TEngineDriver& d, TGame& game, std::int64_t soft_limit, std::int64_t hard_limit,
               TMove& best, int depth_limit, const TEngineParams& params, bool go_on_single,
               const TIterationSink& on_iteration) {
  TSearchEngine& se = d.Search;
  soft_limit /= 2;
  if (!d.TransTable.Replace) HashClear(d.TransTable);
  SelectEvalParams(params, se.EvalParams());
  se.ResetCounters();
  d.CompletedDepth = 0;
  {
    const std::lock_guard lock(d.InfoLock);
    d.AnalysisInfo.CurrentGamePos = static_cast<std::uint16_t>(game.CurMovPos);
  }
  se.StartTime.store(NowCentiseconds());
  se.HardLimit.store(hard_limit);
  d.ResetStopFlag();

  TRootState st{
      d, game, game.Header.TypeOfGame, game.CurBoard, game.SideToMove == black, false, 0, 0, 0, {}};
  if (!IsValidGameType(st.type)) return 0;
  st.mask = params.Engine == kMaskSearch && HasMaskLayout(st.type);
  st.moves_before = HalfMovesTo(game, game.CurMovPos);
  if (st.mask) {
    TBitBoard64 p = BoardToBit64(st.root, st.type);
    st.class_w = EdbMaterialClass(d.Edb, p, st.type);
    MirrorMasks(p, st.type);
    st.class_b = EdbMaterialClass(d.Edb, p, st.type);
  }

  TMoveList moves;
  GenerateMoves(st.root, st.black, moves, st.type, d.Notation.options.PoolChessNotation);
  removedoublemoves(moves, st.root, st.type);
  const int n = static_cast<int>(moves.size());
  if (n == 0) return 0;
  st.entries.resize(moves.size());
  const std::string prefix = MoveNumberPrefix(game, st.moves_before + 1, true);
  for (std::size_t i = 0; i < moves.size(); ++i) {
    TRootEntry& e = st.entries[i];
    e.move = moves[i];
    e.info.PVs = prefix + MoveText(st, moves[i], ":");
    e.info.PV.Length = 1;
    e.info.PV.Mvs = {moves[i]};
  }
  best = moves[0];
  {
    const std::lock_guard lock(d.InfoLock);
    TAnalysisInfo& info = d.AnalysisInfo;
    info.Updated = false;
    info.TotalMoves = static_cast<std::uint8_t>(std::min(n, kInfoMoves));
    info.Eval = {0, 0};
    PublishEntries(st);
  }

  const auto stopped = [&] { return se.StopSearch.load(std::memory_order_relaxed) != 0; };
  std::string text;
  int depth = 3;
  for (;;) {
    depth += 2;
    int alpha = -kEvalUnbounded;
    for (int i = 0; i < n; ++i) {
      const auto iu = static_cast<std::size_t>(i);
      bool analyse_all;
      {
        const std::lock_guard lock(d.InfoLock);
        TAnalysisInfo& info = d.AnalysisInfo;
        info.CurrentMove = static_cast<std::uint8_t>(std::min(i + 1, 255));
        info.Depth = std::to_string(depth);
        info.DepthProgress = " (" + std::to_string(i + 1) + "/" + std::to_string(n) + ")";
        info.Updated = true;
        analyse_all = info.AnalyseAll;
      }
      TRootEntry& entry = st.entries[iu];
      TBoard child = st.root;
      MakeMove(entry.move, child, st.type);
      if (i == 0 || analyse_all || depth == 5) {
        const int s = -SearchChild(st, child, -kFullWindow, kFullWindow, depth);
        if (stopped()) break;
        entry.info.Eval = {Clamp16(s), Clamp16(s)};
        alpha = s;
        TPV pv;
        ReadLine(st, entry.move, pv, text);
        const std::lock_guard lock(d.InfoLock);
        TAnalysisInfo& info = d.AnalysisInfo;
        info.TempPV = pv;
        if (i == 0 || (analyse_all && s > info.Eval.min)) {
          info.Eval = {Clamp16(s), Clamp16(s)};
          info.PV = text;
        }
        entry.info.PV = std::move(pv);
        entry.info.PVs = text;
      } else {
        int s = -SearchChild(st, child, -alpha - 1, -alpha, depth);
        entry.info.Eval.max = Clamp16(s);
        if (stopped()) break;
        if (s <= alpha) {
          entry.info.Eval = {-kEvalUnbounded, Clamp16(alpha)};
        } else {
          best = entry.move;
          {
            const std::lock_guard lock(d.InfoLock);
            TAnalysisInfo& info = d.AnalysisInfo;
            info.PV = MoveNumberPrefix(game, st.moves_before + 1, true) +
                      MoveText(st, entry.move, d.Notation.capture);
            info.Eval.max = kEvalUnbounded;
            entry.info.Eval = info.Eval;
            info.Updated = true;
          }
          s = -SearchChild(st, child, -kFullWindow, kFullWindow, depth);
          entry.info.Eval = {Clamp16(s), Clamp16(s)};
          if (stopped()) break;
          if (s > alpha) {
            alpha = s;
            TPV pv;
            ReadLine(st, entry.move, pv, text);
            const std::lock_guard lock(d.InfoLock);
            TAnalysisInfo& info = d.AnalysisInfo;
            info.Eval = {Clamp16(s), Clamp16(s)};
            info.TempPV = pv;
            info.PV = text;
            entry.info.PV = std::move(pv);
            entry.info.PVs = text;
          }
        }
      }
      SortRoot(st.entries, iu);
      best = st.entries[0].move;
      StatusTexts(st);
    }
    if (stopped()) break;
    const std::int64_t elapsed = std::max<std::int64_t>(1, NowCentiseconds() - se.StartTime.load());
    best = st.entries[0].move;
    d.CompletedDepth = depth;
    LearnRoot(st, depth);
    if (on_iteration) {
      TIterationReport report;
      report.depth = depth;
      report.elapsed = elapsed;
      report.nodes = se.Nodes.load();
      report.visited = se.Visited.load();
      report.moves = &st.entries;
      on_iteration(report);
    }
    if (depth >= depth_limit) break;
    if (!(elapsed < soft_limit && (n >= 2 || go_on_single))) break;
  }
  best = st.entries[0].move;
  return d.CompletedDepth;
}

// ---------------------------------------------------------------------------

void PlayMove(TEngineDriver& d, TGame& game, const TEngineParams& params) {
  try {
    d.ResetStopFlag();
    {
      const std::lock_guard lock(d.InfoLock);
      d.AnalysisInfo.EngineType = params.Engine == kMaskSearch ? "Kelvra 3.0" : "Kelvra 2.11";
      d.AnalysisInfo.EngineNm = params.EvalFunc.Name;
    }
    const std::uint8_t type = game.Header.TypeOfGame;
    const bool black_to_move = game.SideToMove == black;
    TMoveList moves;
    GenerateMoves(game.CurBoard, black_to_move, moves, type, d.Notation.options.PoolChessNotation);
    removedoublemoves(moves, game.CurBoard, type);
    if (moves.empty()) return;

    TMove move = moves[0];
    bool from_book = false;
    if (d.BookHook && params.UseBook && !d.AnalysisMode) {
      const std::optional<int> choice = d.BookHook(game, moves);
      if (choice && *choice >= 1 && *choice <= static_cast<int>(moves.size())) {
        move = moves[static_cast<std::size_t>(*choice - 1)];
        from_book = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(d.BookMoveDelayMs));
      } else {
        d.BookRefreshRequest.store(true);
      }
    }
    if (!from_book) {
      const TMoveTime limits = MoveTimeLimits(d.TimeControl, game.SideToMove, type);
      RootSearch(d, game, limits.soft, limits.hard, move, d.Level, params, false);
    }

    const int node = AddMove(game, move, game.CurMovPos, true);
    if (node == 0) {
      d.BookRefreshRequest.store(true);
      return;
    }
    game.CurMovPos = node;
    MakeMove(move, game.CurBoard, type);
    game.SideToMove = game.SideToMove == white ? black : white;
    game.Modified = true;
    d.RepaintRequest.store(true);
    d.NotationRequest.fetch_or(16);
    d.BookRefreshRequest.store(true);
  } catch (...) {
    d.ShowThreadMessage("!!! Exception in PlayMove!!!", false);
  }
}

}  // namespace kelvra
