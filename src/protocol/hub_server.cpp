/*
 * Serves Kelvra as a Hub engine. HandleLine parses each incoming line and dispatches it; every
 * answer goes out through the caller's send callback. Calls are expected in the order hub,
 * set-param, init, then pos, level and go: set-param (except book) is refused after init, and go
 * needs both init and a position. Go starts a search on TEngineDriver, whose progress callback
 * queues info lines under info_mutex_. The host calls Poll repeatedly; Poll sends the queued
 * lines, applies the node and ponder-hit limits, and ends the search with a done line through
 * FinishSearch. While searching_ is set, only quit, ping, stop and ponder-hit are acted on.
 */
#include "protocol/hub_server.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "engine/eng_file.h"
#include "engine/search.h"
#include "play/book_moves.h"
#include "protocol/hub_line.h"
#include "protocol/protocol_board.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

bool HasMaskForm(std::uint8_t type) {
  // Frisian and Canadian are neither offered in Hello nor accepted by SetParam.
  return IsValidGameType(type) && type != kFrisian && type != kCanadian;
}

std::string LowerName(std::uint8_t type) {
  // These lowercase names are both offered by Hello and matched exactly by SetParam, so a client
  // must send them in lowercase.
  std::string name(GameTypeName[type]);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::optional<double> Number(const std::string& text) {
  // The whole text must be a number: "1.5x", "inf" and "nan" are refused, and so is text longer
  // than 40 characters.
  if (text.empty() || text.size() > 40) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> Integer(const std::string& text, std::int64_t lo, std::int64_t hi) {
  const auto v = Number(text);
  // "2.0" passes as 2, while "2.5" and values outside lo..hi give nullopt.
  if (!v || *v != std::floor(*v) || *v < static_cast<double>(lo) || *v > static_cast<double>(hi))
    return std::nullopt;
  return static_cast<std::int64_t>(*v);
}

std::string Fixed(double v, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace

THubServer::THubServer(THubServerOptions options)
    : options_(std::move(options)), type_(options_.type) {}

THubServer::~THubServer() {
  Shutdown();
}

void THubServer::Shutdown() {
  if (driver_) driver_->StopEngineAndWait();
  searching_ = false;
}

void THubServer::Send(const std::string& line) {
  if (options_.send) options_.send(line);
}

void THubServer::Error(const std::string& message) {
  THubLine l;
  l.command = "error";
  l.Add("message", message);
  Send(FormatHubLine(l));
}

void THubServer::Hello() {
  THubLine id;
  id.command = "id";
  id.Add("name", "Kelvra").Add("version", options_.version).Add("author", "Kelvra team");
  id.Add("country", "-");
  Send(FormatHubLine(id));
  std::string variants;
  // Game types are numbered from 1 to kGameTypeCount.
  for (std::uint8_t t = 1; t <= kGameTypeCount; ++t)
    if (HasMaskForm(t)) variants += (variants.empty() ? "" : " ") + LowerName(t);
  // The param lines report the current values, so a second `hub` shows what set-param has changed.
  auto param = [this](const std::string& name, const std::string& value, const std::string& type,
                      const std::string& extra_name = {}, const std::string& extra = {},
                      const std::string& extra2_name = {}, const std::string& extra2 = {}) {
    THubLine l;
    l.command = "param";
    l.Add("name", name).Add("value", value).Add("type", type);
    if (!extra_name.empty()) l.Add(extra_name, extra);
    if (!extra2_name.empty()) l.Add(extra2_name, extra2);
    Send(FormatHubLine(l));
  };
  param("variant", LowerName(type_), "enum", "values", variants);
  param("book", book_path_, "string");
  param("threads", std::to_string(threads_), "int", "min", "1", "max", "64");
  param("hash", std::to_string(hash_mb_), "int", "min", "1", "max", "65536");
  param("egdb-folder", edb_folder_, "string");
  param("params-file", params_file_, "string");
  Send("wait");
}

void THubServer::SetParam(const std::string& name, const std::string& value) {
  // Only book is taken after init, because the branch below reopens it in place.
  if (initialised_ && name != "book") {
    // Tables and threads are made at init; later changes would not apply.
    Error("set-param " + name + " is only accepted before init");
    return;
  }
  if (name == "variant") {
    for (std::uint8_t t = 1; t <= kGameTypeCount; ++t)
      if (HasMaskForm(t) && LowerName(t) == value) {
        type_ = t;
        return;
      }
    Error("unknown variant " + value);
  } else if (name == "threads") {
    if (auto v = Integer(value, 1, 64))
      threads_ = static_cast<int>(*v);
    else
      Error("threads must be 1..64");
  } else if (name == "hash") {
    if (auto v = Integer(value, 1, 65536))
      hash_mb_ = static_cast<int>(*v);
    else
      Error("hash must be 1..65536 MB");
  } else if (name == "book") {
    book_path_ = value;
    // Before init the path is only stored, and Init opens it. After init the old book is dropped
    // first, so a failed open leaves no book at all.
    if (initialised_) {
      book_.reset();
      book_hook_ = {};
      if (!value.empty()) {
        auto book = std::make_unique<TBook>();
        if (!book->Open(value)) return Error("book: " + book->Error());
        book_ = std::move(book);
        book_hook_ = MakeBookHook(*book_, {}, std::random_device{}());
      }
    }
  } else if (name == "egdb-folder") {
    edb_folder_ = value;
  } else if (name == "params-file") {
    params_file_ = value;
  } else {
    Error("unknown parameter " + name);
  }
}

void THubServer::Init() {
  // A repeated init answers ready and changes nothing.
  if (initialised_) {
    Send("ready");
    return;
  }
  auto params = std::make_unique<TEngineParams>();
  DefaultEngineParams(type_, *params);
  // Each failure below sends an error line with no ready and leaves initialised_ false, so the
  // client may correct its parameters and send init again.
  if (!params_file_.empty()) {
    const TEngReadStatus status = ReadEngine(params_file_, params->EvalFunc);
    if (!status.ok()) return Error("params-file " + params_file_ + ": " + status.error);
  } else if (!LoadEvalFunc(options_.program_folder, type_, *params).ok()) {
    return Error("no parameter file for " + LowerName(type_) + " in " +
                 options_.program_folder.string());
  }
  if (!edb_folder_.empty() && !std::filesystem::is_directory(edb_folder_))
    return Error("no endgame database folder " + edb_folder_);
  if (!book_path_.empty()) {
    auto book = std::make_unique<TBook>();
    if (!book->Open(book_path_)) return Error("book: " + book->Error());
    book_ = std::move(book);
    book_hook_ = MakeBookHook(*book_, {}, std::random_device{}());
  }
  TEngineOptions options;
  options.hash_megabytes = hash_mb_;
  options.threads = threads_;
  options.program_folder = options_.program_folder;
  options.edb_folder = edb_folder_;
  options.root_learning = false;
  driver_ = std::make_unique<TEngineDriver>(options);
  // params_ is set only once every check has passed; Go relies on it after init.
  params_ = std::move(params);
  // The engine's first search pays for setting itself up (well over the
  // time of a fast move); a short one here keeps that out of the first move.
  {
    auto warm = std::make_unique<TGame>();
    ClearGame(*warm, type_);
    const TBoard start = StartPosition(type_);
    warm->StartBoard = PackBoard(start);
    warm->CurBoard = start;
    TEngineRequest request;
    request.task = TEngineTask::Search;
    request.params = *params_;
    request.depth_limit = 1;
    driver_->Think(*warm, request);
    // Clears what the warm-up search stored, so the first real search starts from empty tables.
    driver_->ClearTables();
  }
  initialised_ = true;
  Send("ready");
}

// Builds a fresh game and replaces game_ only when the position and every move are accepted; a
// rejected pos line keeps the previous position.
void THubServer::Position(const std::string& pos, const std::string* moves) {
  std::string error;
  const auto p = ParseHubPosition(pos, type_, error);
  if (!p) return Error("bad position: " + error);
  auto game = std::make_unique<TGame>();
  ClearGame(*game, type_);
  game->StartBoard = PackBoard(p->board);
  game->CurBoard = p->board;
  game->SideToMove = p->black_to_move ? black : white;
  game->Header.FirstMove = game->SideToMove;
  game->CurMovPos = 0;
  if (moves) {
    std::size_t i = 0;
    const std::string& list = *moves;
    while (i < list.size()) {
      while (i < list.size() && list[i] == ' ') ++i;
      const std::size_t start = i;
      while (i < list.size() && list[i] != ' ') ++i;
      // This happens only at the end, after trailing blanks.
      if (i == start) break;
      const std::string text = list.substr(start, i - start);
      const auto m = MatchHubMove(text, game->CurBoard, game->SideToMove == black, type_);
      // The word is cut to 40 characters, so a long bad word cannot flood the error line.
      if (!m) return Error("illegal move " + text.substr(0, 40) + " in the move list");
      const int node = AddMove(*game, *m, game->CurMovPos, true);
      // A node of 0 from AddMove is taken to mean the game has no room for the move.
      if (node == 0) return Error("the move list is too long");
      game->CurMovPos = node;
      MakeMove(*m, game->CurBoard, type_);
      game->SideToMove = game->SideToMove == white ? black : white;
    }
  }
  game_ = std::move(game);
}

void THubServer::Level(const THubLine& line) {
  // Every limit missing from the line falls back to 0 (off). Fields are stored only after the
  // loop, so a line with one bad value leaves all the old settings in place.
  double move_time = 0, time_left = 0, increment = 0;
  int moves = 0, depth = 0;
  std::uint64_t nodes = 0;
  bool infinite = false;
  for (const THubArg& a : line.args) {
    if (a.flag) {
      infinite |= a.name == "infinite";  // other flags are ignored, as the protocol asks
      continue;
    }
    const auto v = Number(a.value);
    if (!v || *v < 0 || *v > 1e7) return Error("level: bad value of " + a.name);
    if (a.name == "depth") {
      if (*v < 1 || *v > 99) return Error("level: depth must be 1..99");
      depth = static_cast<int>(*v);
    } else if (a.name == "nodes") {
      // Casts truncate: nodes=1500.7 becomes 1500, and depth=5.5 becomes 5.
      nodes = static_cast<std::uint64_t>(*v);
    } else if (a.name == "move-time") {
      move_time = *v;
    } else if (a.name == "time") {
      time_left = *v;
    } else if (a.name == "moves") {
      moves = static_cast<int>(*v);
    } else if (a.name == "inc") {
      increment = *v;
    }  // other names are ignored, as the protocol asks
  }
  move_time_ = move_time;
  time_left_ = time_left;
  increment_ = increment;
  moves_ = moves;
  depth_ = depth;
  nodes_ = nodes;
  infinite_ = infinite;
}

void THubServer::Go(const std::string& mode) {
  if (!initialised_) return Error("go before init");
  if (!game_) return Error("go without a position");
  if (mode != "think" && mode != "ponder" && mode != "analyze" && mode != "analyse")
    return Error("go " + mode + " is not supported");
  TMoveList legal;
  GenerateMoves(game_->CurBoard, game_->SideToMove == black, legal, type_);
  removedoublemoves(legal, game_->CurBoard, type_);
  if (legal.empty()) return Error("no legal move in this position");
  const bool ponder = mode == "ponder";
  const bool think = mode == "think" || ponder;
  // The book answers only `go think`, with an immediate done; searching_ stays false, so no Poll
  // is needed.
  if (mode == "think" && book_hook_) {
    if (const auto place = book_hook_(*game_, legal);
        place && *place >= 1 && *place <= static_cast<int>(legal.size())) {
      Send("done move=" + HubMoveText(legal[static_cast<std::size_t>(*place - 1)], type_));
      return;
    }
  }
  TEngineRequest request;
  request.task = TEngineTask::Search;
  request.params = *params_;
  // Only analyze sets go_on_single; think and ponder leave it off.
  request.go_on_single = !think;
  // A depth of 0 from level means no depth limit, which is capped at 99.
  request.depth_limit = depth_ > 0 ? depth_ : 99;
  // Limits in centiseconds; the search halves its soft limit, so twice the
  // budget means "start no iteration after the budget".
  std::int64_t hard = 0, budget = 0;
  if (move_time_ > 0) {
    hard = budget = std::max<std::int64_t>(1, std::llround(move_time_ * 100));
  } else if (time_left_ > 0) {
    // Example: time=60, no moves, inc=2 gives 60/40 + 2*0.8 = 3.1 s, so the budget is 310 cs and
    // hard is min(930, 2400) = 930 cs. The time_left_ * 40 cap keeps hard at no more than 40% of
    // the clock.
    const double per_move = time_left_ / (moves_ > 0 ? moves_ : 40) + increment_ * 0.8;
    budget = std::max<std::int64_t>(1, std::llround(per_move * 100));
    hard = std::max<std::int64_t>(
        1, std::min(std::llround(per_move * 300), std::llround(time_left_ * 40)));
  }
  pondering_ = ponder;
  ponder_finished_ = false;
  hit_at_cs_ = -1;
  // After ponder-hit, Poll stops the search once the budget has passed since the hit; the value is
  // 0 when there is no timed limit or level was infinite.
  after_hit_cs_ = hard > 0 && !infinite_ ? budget : 0;
  // Ponder and infinite searches get no time limits in the request; a ponder search is bounded
  // only through after_hit_cs_ in Poll.
  if (hard > 0 && !infinite_ && !ponder) {
    request.hard_limit = hard;
    request.soft_limit = 2 * budget;
  }
  // The callback runs while the driver searches; it uses a copy of the type and touches shared
  // state only through pending_ under the lock.
  const std::uint8_t type = type_;
  driver_->StartThinking(
      *game_, request, [this, type](TProgressEvent event, const TAnalysisInfo& info) {
        if (event != TProgressEvent::Iteration || info.Moves.empty()) return;
        const TRootMoveInfo& best = info.Moves.front();
        THubLine l;
        l.command = "info";
        l.Add("depth", std::to_string(info.CompletedDepth));
        // Uses the lower bound unless it is unbounded, then the upper bound; the value is divided
        // by 100, so 150 becomes score=1.50.
        const int score = best.Eval.min == -kEvalUnbounded ? best.Eval.max : best.Eval.min;
        l.Add("score", Fixed(score / 100.0, 2));
        l.Add("nodes", std::to_string(info.Nodes));
        l.Add("time", Fixed(info.Elapsed / 100.0, 2));
        // Nodes per second in millions: 2,000,000 nodes in 100 cs gives nps=2.00.
        if (info.Elapsed > 0) l.Add("nps", Fixed(info.Nodes / (info.Elapsed / 100.0) / 1e6, 2));
        std::string pv;
        for (const TMove& m : best.PV.Mvs) pv += (pv.empty() ? "" : " ") + HubMoveText(m, type);
        // When the PV is empty, the root move alone is sent as the pv.
        if (pv.empty()) pv = HubMoveText(best.move, type);
        l.Add("pv", pv);
        const std::lock_guard lock(info_mutex_);
        pending_.push_back(FormatHubLine(l));
      });
  searching_ = true;
}

void THubServer::Poll() {
  {
    std::vector<std::string> lines;
    {
      const std::lock_guard lock(info_mutex_);
      lines.swap(pending_);
    }
    for (const auto& l : lines) Send(l);
  }
  if (!searching_) return;
  // The node limit is checked only when Poll runs, so a search can pass it by the nodes searched
  // between two polls.
  if (nodes_ > 0 && driver_->Snapshot().Nodes >= nodes_) driver_->StopThinking();
  if (hit_at_cs_ >= 0 && after_hit_cs_ > 0 && NowCentiseconds() - hit_at_cs_ >= after_hit_cs_)
    driver_->StopThinking();
  // A finished ponder search is held until HandleLine or PonderHit answers it.
  if (ponder_finished_) return;
  if (driver_->TakeEngineFinished()) {
    if (pondering_)
      ponder_finished_ = true;  // answered at ponder-hit or stop
    else
      FinishSearch();
  }
}

void THubServer::PonderHit() {
  // Outside a ponder search this does nothing. If the ponder search has already ended, the answer
  // is sent at once; otherwise the hit time is recorded so Poll can stop the search after the
  // budget.
  if (!pondering_) return;
  pondering_ = false;
  if (ponder_finished_) {
    ponder_finished_ = false;
    FinishSearch();
    return;
  }
  hit_at_cs_ = NowCentiseconds();
}

void THubServer::FinishSearch() {
  searching_ = false;
  {
    std::vector<std::string> lines;
    {
      const std::lock_guard lock(info_mutex_);
      lines.swap(pending_);
    }
    for (const auto& l : lines) Send(l);
  }
  const TEngineResult r = driver_->Result();
  if (!r.error.empty() || !r.has_move) {
    Error(r.error.empty() ? "the search found no move" : r.error);
    return;
  }
  std::string line = "done move=" + HubMoveText(r.move, type_);
  const TAnalysisInfo info = driver_->Snapshot();
  // The ponder move is the second PV move, and only when the snapshot's best move is the move
  // being played.
  if (!info.Moves.empty() && info.Moves.front().move == r.move &&
      info.Moves.front().PV.Mvs.size() > 1)
    line += " ponder=" + HubMoveText(info.Moves.front().PV.Mvs[1], type_);
  Send(line);
}

bool THubServer::HandleLine(std::string_view text) {
  const THubParse parsed = ParseHubLine(text);
  // Empty lines are ignored without a reply; any other parse fault is reported with its column.
  if (!parsed.line) {
    if (parsed.error != "empty line")
      Error(parsed.error + " at column " + std::to_string(parsed.column));
    return true;
  }
  const THubLine& l = *parsed.line;
  const std::string& c = l.command;
  // Returns false only here, after stopping any search, which tells the caller to stop reading.
  if (c == "quit") {
    Shutdown();
    return false;
  }
  if (c == "ping") {
    Send("pong");
    return true;
  }
  if (searching_) {
    if (c == "stop") {
      // A ponder search that already ended is answered now. Otherwise the driver is told to stop,
      // and Poll sends done once it has finished.
      if (ponder_finished_) {
        pondering_ = ponder_finished_ = false;
        FinishSearch();
      } else {
        pondering_ = false;
        driver_->StopThinking();
      }
    } else if (c == "ponder-hit") {
      PonderHit();
    } else {
      Error(c + " during a search; send stop first");
    }
    return true;
  }
  if (c == "hub") {
    Hello();
  } else if (c == "set-param") {
    const std::string* name = l.Find("name");
    const std::string* value = l.Find("value");
    // The comma operator sends the error and still returns true.
    if (!name || !value) return Error("set-param needs name and value"), true;
    SetParam(*name, *value);
  } else if (c == "init") {
    Init();
  } else if (c == "new-game") {
    // Only the search tables are cleared; game_ and the level settings stay as they were.
    if (driver_) driver_->ClearTables();
  } else if (c == "pos") {
    const std::string* pos = l.Find("pos");
    if (!pos) return Error("pos needs pos=<position>"), true;
    Position(*pos, l.Find("moves"));
  } else if (c == "level") {
    Level(l);
  } else if (c == "go") {
    // The mode is the first argument and must be a flag, as in `go think`.
    if (l.args.empty() || !l.args[0].flag) return Error("go needs think, ponder or analyze"), true;
    Go(l.args[0].name);
  } else if (c == "stop" || c == "ponder-hit") {
    // Nothing runs: nothing to do.
  } else {
    Error("unknown command " + c.substr(0, 40));
  }
  return true;
}

}  // namespace kelvra
