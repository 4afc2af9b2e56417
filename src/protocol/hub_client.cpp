/*
 * Drives an external engine process through a line-based hub protocol in two forms: a keyed form
 * whose handshake opens with `id`, and an early word form opening with `name`. Start launches the
 * child, performs the handshake, sends the parameters the engine offers and waits for `ready`; the
 * early_ flag it sets chooses the form for every later call. NewGame restarts the engine when
 * needed. Think sends the start position with all moves played, reads info lines until the answer,
 * enforces the time rules (stop, grace, then kill) and checks the answer against the legal moves.
 * All reads go through Receive in slices of at most 50 ms so the cancel flag is seen.
 */
#include "protocol/hub_client.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "protocol/hub_line.h"
#include "protocol/protocol_board.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point After(double seconds) {
  return Clock::now() + std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Two decimals: 1.5 becomes "1.50".
std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", s);
  return text;
}

std::optional<double> Number(const std::string& text) {
  // The whole text must be a finite number: "12x", "inf" and texts over 40 characters give
  // nullopt, "1e3" gives 1000.
  if (text.empty() || text.size() > 40) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// Splits "hub:path,a,b" at commas into the program path and its arguments; empty arguments are
// kept, and "hub:" or "hub:,x" gives nullopt because the first part is the path and may not be
// empty.
std::optional<THubEngineCommand> ParseHubEngineCommand(std::string_view text) {
  constexpr std::string_view kPrefix = "hub:";
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  THubEngineCommand program;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // With no comma left the substring runs to the end of the text.
    std::string part(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (program.path.empty() && start == 0)
      program.path = part;
    else
      program.args.push_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (program.path.empty()) return std::nullopt;
  return program;
}

// Collects the moves from the root to the current node by walking parent links and then reversing
// them into play order. A node of 0, a node out of range or more steps than there are moves ends
// the walk, so broken links cannot make it loop forever.
std::vector<TMove> MovesToCurrent(const TGame& game) {
  std::vector<TMove> moves;
  int node = game.CurMovPos;
  for (std::size_t guard = 0;
       node > 0 && static_cast<std::size_t>(node) < game.Moves.size() && guard < game.Moves.size();
       ++guard) {
    moves.push_back(game.Moves[static_cast<std::size_t>(node)]);
    node = game.Moves[static_cast<std::size_t>(node)].parent;
  }
  return {moves.rbegin(), moves.rend()};
}

THubEngine::THubEngine(THubOptions options) : options_(std::move(options)) {
  // The program's file name serves as the engine name until the handshake gives a better one.
  name_ = std::filesystem::path(options_.program.path).filename().string();
}

THubEngine::~THubEngine() {
  Quit();
}

bool THubEngine::Send(const std::string& line) {
  if (options_.trace) options_.trace("> " + line);
  return child_.WriteLine(line);
}

TLineReader::TStatus THubEngine::Receive(std::string& line, Clock::time_point deadline,
                                         bool& cancelled, bool watch_cancel) {
  cancelled = false;
  for (;;) {
    // The cancel flag is checked only when watch_cancel is set; a cancel is reported as Timeout
    // with `cancelled` raised.
    if (watch_cancel && options_.cancel && options_.cancel->load()) {
      cancelled = true;
      return TLineReader::TStatus::Timeout;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return TLineReader::TStatus::Timeout;
    const auto slice = std::min(left, std::chrono::milliseconds(50));
    const auto status = child_.ReadLine(line, slice);
    if (status == TLineReader::TStatus::Timeout) continue;
    // An overlong line is dropped and reading goes on within the same deadline.
    if (status == TLineReader::TStatus::TooLong) {
      if (options_.trace) options_.trace("< (a line too long, dropped)");
      continue;
    }
    if (status == TLineReader::TStatus::Line && options_.trace) options_.trace("< " + line);
    return status;
  }
}

std::string THubEngine::Fail(const std::string& what) {
  // The child is killed first, and Kill's account of how it ended is added to the message.
  const std::string how = child_.Kill();
  return what + (how.empty() ? "" : " (" + how + ")");
}

std::string THubEngine::Start() {
  // Any earlier process is killed before a new one starts.
  child_.Kill();
  std::vector<std::string> argv{options_.program.path};
  argv.insert(argv.end(), options_.program.args.begin(), options_.program.args.end());
  std::filesystem::path folder = options_.folder;
  // Without a configured folder the engine runs in the folder that holds its program.
  if (folder.empty()) folder = std::filesystem::absolute(options_.program.path).parent_path();
  argv[0] = std::filesystem::absolute(options_.program.path).string();
  if (std::string error = child_.Start(argv, folder); !error.empty()) return error;
  started_once_ = true;

  if (!Send("hub")) return Fail("the engine does not read its input");
  bool cancelled = false;
  std::string line;
  const auto deadline = Clock::now() + options_.handshake_timeout;
  bool answered = false;
  std::vector<std::string> listed;  // the parameters the engine offers
  for (;;) {
    // The handshake deadline covers all lines up to `wait`, not each one.
    const auto status = Receive(line, deadline, cancelled);
    if (cancelled) return Fail("stopped");
    if (status == TLineReader::TStatus::Closed)
      return Fail("the engine ended during the handshake");
    if (status == TLineReader::TStatus::Timeout) return Fail("no answer to \"hub\"");
    const auto words = HubWords(line);
    if (words.empty()) continue;
    if (words[0] == "wait") break;
    // Lines before the first `id` or `name` are ignored; that first word fixes the dialect.
    if (!answered) {
      // Version 2 opens with `id`, the early form with `name`.
      if (words[0] == "id")
        early_ = false;
      else if (words[0] == "name")
        early_ = true;
      else
        continue;
      answered = true;
    }
    if (!early_ && words[0] == "param") {
      if (auto parsed = ParseHubLine(line); parsed.line)
        if (const std::string* n = parsed.line->Find("name")) listed.push_back(*n);
    } else if (!early_ && words[0] == "id") {
      if (auto parsed = ParseHubLine(line); parsed.line)
        if (const std::string* n = parsed.line->Find("name")) {
          name_ = *n;
          if (const std::string* v = parsed.line->Find("version")) name_ += " " + *v;
        }
    } else if (early_ && words[0] == "name" && line.size() > 5) {
      name_ = line.substr(5);
    }
  }
  for (const auto& [name, value] : options_.params) {
    // Only what the engine offers; the early form has no list and keeps the
    // settings of its own files.
    if (early_ || std::find(listed.begin(), listed.end(), name) == listed.end()) continue;
    {
      THubLine set;
      set.command = "set-param";
      set.Add("name", name).Add("value", value);
      Send(FormatHubLine(set));
    }
  }
  if (!Send("init")) return Fail("the engine does not read its input");
  const auto init_deadline = Clock::now() + options_.init_timeout;
  // Lines other than `ready` are skipped until the init deadline.
  for (;;) {
    const auto status = Receive(line, init_deadline, cancelled);
    if (cancelled) return Fail("stopped");
    if (status == TLineReader::TStatus::Closed) return Fail("the engine ended during \"init\"");
    if (status == TLineReader::TStatus::Timeout) return Fail("no \"ready\" after \"init\"");
    const auto words = HubWords(line);
    if (!words.empty() && words[0] == "ready") break;
  }
  return {};
}

std::string THubEngine::NewGame() {
  // A process that is gone, or has ended, is started again before the new game.
  if (!child_.Running() || !child_.Ended().empty()) {
    if (std::string error = Start(); !error.empty()) return error;
  }
  // If the command cannot be written, the engine is restarted once and the command sent again.
  if (!Send(early_ ? "new" : "new-game")) {
    if (std::string error = Start(); !error.empty()) return error;
    Send(early_ ? "new" : "new-game");
  }
  return {};
}

std::optional<THubInfo> THubEngine::ParseInfo(const std::string& line) const {
  THubInfo info;
  // Early form, positional words: "info 12 10.5 35 100000 1.2 0.08 32-28 19-23" gives depth 12,
  // score 0.35, nodes 100000, 1.2 s, 0.08 Mnps and pv "32-28 19-23"; missing or unreadable fields
  // keep their defaults.
  if (early_) {
    // info <depth> <mean depth> <score/100> <nodes> <seconds> <Mnps> <pv...>
    const auto w = HubWords(line);
    if (w.size() < 2 || w[0] != "info") return std::nullopt;
    if (auto v = Number(w[1])) info.depth = static_cast<int>(*v);
    if (w.size() > 3)
      if (auto v = Number(w[3])) info.score = *v / 100.0;
    if (w.size() > 4)
      if (auto v = Number(w[4]); v && *v >= 0) info.nodes = static_cast<std::uint64_t>(*v);
    if (w.size() > 5)
      if (auto v = Number(w[5])) info.seconds = *v;
    if (w.size() > 6)
      if (auto v = Number(w[6])) info.mnps = *v;
    for (std::size_t k = 7; k < w.size(); ++k) info.pv += (k > 7 ? " " : "") + w[k];
    return info;
  }
  const auto parsed = ParseHubLine(line);
  if (!parsed.line || parsed.line->command != "info") return std::nullopt;
  const THubLine& l = *parsed.line;
  if (const auto* v = l.Find("depth"))
    if (auto n = Number(*v)) info.depth = static_cast<int>(*n);
  // The keyed score stays empty when absent or unreadable, since Number's result is stored as it
  // is.
  if (const auto* v = l.Find("score")) info.score = Number(*v);
  if (const auto* v = l.Find("nodes"))
    if (auto n = Number(*v); n && *n >= 0) info.nodes = static_cast<std::uint64_t>(*n);
  if (const auto* v = l.Find("time"))
    if (auto n = Number(*v)) info.seconds = *n;
  if (const auto* v = l.Find("nps"))
    if (auto n = Number(*v)) info.mnps = *n;
  if (const auto* v = l.Find("pv")) info.pv = *v;
  return info;
}

THubMoveResult THubEngine::Think(const TGame& game, const THubLimits& limits,
                                 const std::function<void(const THubInfo&)>& on_info) {
  THubMoveResult r;
  auto failed = [&r](THubFailure f, std::string reason) {
    r.failure = f;
    r.reason = std::move(reason);
    return r;
  };
  // A dead engine fails at once as a crash and is killed so its ending is collected.
  if (!child_.Running() || !child_.Ended().empty()) {
    child_.Kill();
    return failed(THubFailure::Crash, "the engine is not running");
  }
  const std::uint8_t type = game.Header.TypeOfGame;
  const TBoard start = UnpackBoard(game.StartBoard);
  const bool start_black = game.Header.FirstMove == black;
  const std::vector<TMove> played = MovesToCurrent(game);

  // The position and the limits.
  bool sent = true;
  // Every line is sent even after one fails; `sent` collects the failures for a single check once
  // the lines are sent.
  if (early_) {
    sent &= Send("pos " + HubPosition(start, start_black, type, true));
    for (const TMove& m : played) sent &= Send("move " + HubMoveText(m, type));
    if (limits.depth > 0) sent &= Send("depth " + std::to_string(limits.depth));
    // The early form takes milliseconds; a move time outranks the remaining time.
    if (limits.move_time > 0)
      sent &= Send("time " + std::to_string(static_cast<std::int64_t>(limits.move_time * 1000)));
    else if (limits.time_left > 0)
      sent &= Send("level " + std::to_string(limits.moves) + " " +
                   std::to_string(static_cast<std::int64_t>(limits.time_left * 1000)) + " " +
                   std::to_string(static_cast<std::int64_t>(limits.increment * 1000)));
    sent &= Send(limits.analyse ? "analyse" : "go");
  } else {
    THubLine pos;
    pos.command = "pos";
    pos.Add("pos", HubPosition(start, start_black, type));
    if (!played.empty()) {
      std::string list;
      for (const TMove& m : played) list += (list.empty() ? "" : " ") + HubMoveText(m, type);
      pos.Add("moves", list);
    }
    sent &= Send(FormatHubLine(pos));
    THubLine level;
    level.command = "level";
    if (limits.depth > 0) level.Add("depth", std::to_string(limits.depth));
    if (limits.move_time > 0) {
      level.Add("move-time", Seconds(limits.move_time));
    } else if (limits.time_left > 0) {
      if (limits.moves > 0) level.Add("moves", std::to_string(limits.moves));
      level.Add("time", Seconds(limits.time_left));
      if (limits.increment > 0) level.Add("inc", Seconds(limits.increment));
    }
    // With neither depth nor time the keyed form asks for an infinite search.
    if (level.args.empty()) level.AddFlag("infinite");
    sent &= Send(FormatHubLine(level));
    sent &= Send(limits.analyse ? "go analyze" : "go think");
  }
  const auto go = Clock::now();
  if (!sent) return failed(THubFailure::Crash, Fail("the engine stopped reading its input"));

  // The answer, with the loss rules: the allowed time plus the margin, then
  // `stop` and a grace period; after that the engine has hung.
  const double allowed = limits.move_time > 0 ? limits.move_time : limits.time_left;
  const bool timed = allowed > 0;
  const auto deadline = timed ? After(allowed + options_.margin_seconds) : Clock::time_point::max();
  bool stop_sent = false, our_stop = false;
  auto until = deadline;
  std::string line;
  for (;;) {
    bool cancelled = false;
    // After our own stop the flag stays raised, so it is no longer watched; only the grace
    // deadline counts.
    const auto status = Receive(line, until, cancelled, !our_stop);
    if (cancelled) {
      // Our own stop: the engine is asked for its move so far (an analysis
      // shows it); the cancel flag stays raised, so from here on only the
      // grace period counts.
      Send("stop");
      our_stop = stop_sent = true;
      until = After(options_.stop_grace_seconds);
      continue;
    }
    // After our stop, a close or expired grace counts as stopped, not as a crash or a hang.
    if (our_stop && status != TLineReader::TStatus::Line) {
      child_.Kill();
      return failed(THubFailure::Stopped, "stopped");
    }
    if (status == TLineReader::TStatus::Closed) {
      const std::string how = child_.Kill();
      return failed(THubFailure::Crash,
                    "the engine ended during its move" + (how.empty() ? "" : " (" + how + ")"));
    }
    if (status == TLineReader::TStatus::Timeout) {
      if (!stop_sent) {
        Send("stop");
        stop_sent = true;
        until = After(options_.stop_grace_seconds);
        continue;
      }
      child_.Kill();
      return failed(THubFailure::Hang, "no move after " + Seconds(SecondsSince(go)) + " s (limit " +
                                           Seconds(allowed) + " s), not even after \"stop\"");
    }
    const auto words = HubWords(line);
    if (words.empty()) continue;
    if (words[0] == "info") {
      if (auto info = ParseInfo(line)) {
        r.last_info = *info;
        if (on_info) on_info(*info);
      }
      continue;
    }
    const bool answer = early_ ? words[0] == "move" : words[0] == "done";
    // Pong, error lines and the unknown are not answers.
    if (!answer) continue;  // pong, error lines and the unknown are not answers
    r.seconds = SecondsSince(go);
    if (early_) {
      if (words.size() < 2) return failed(THubFailure::Protocol, "an answer without a move");
      r.move_text = words[1];
    } else {
      const auto parsed = ParseHubLine(line);
      const std::string* m = parsed.line ? parsed.line->Find("move") : nullptr;
      if (!m)
        return failed(THubFailure::Protocol, "an answer without a move: " + line.substr(0, 80));
      r.move_text = *m;
    }
    break;
  }
  // An answer that came only after the timeout's stop is still over the limit and loses on time; a
  // move given after our own stop does not.
  if (timed && !our_stop && r.seconds > allowed + options_.margin_seconds)
    return failed(THubFailure::TimeOverrun,
                  "took " + Seconds(r.seconds) + " s for a move of " + Seconds(allowed) + " s");
  // The answer is matched against the legal moves of the current board for the side to move.
  const auto move = MatchHubMove(r.move_text, game.CurBoard, game.SideToMove == black, type);
  if (!move)
    return failed(THubFailure::IllegalMove, "illegal move \"" + r.move_text.substr(0, 40) + "\"");
  r.move = *move;
  return r;
}

void THubEngine::Quit() {
  if (!child_.Running()) return;
  Send("quit");
  // The engine gets 1 s to end after `quit` before Stop ends it itself.
  child_.Stop(std::chrono::milliseconds(1000));
}

}  // namespace kelvra
