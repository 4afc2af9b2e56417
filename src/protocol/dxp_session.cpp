/*
 * Runs DamExchange games over TCP with our engine on one side. A connection sends each formatted
 * message with a NUL ending and receives by feeding socket bytes to its splitter and parsing whole
 * messages; the listener and DxpConnect create those connections. RunDxpSession settles each game
 * with a request and an accept, builds the game from the request, then hands it to a TGameRun.
 * PlayGame alternates OurMove (a driver search on a budget from the period clock) and TheirMove
 * (waits for and checks the other side's messages), and EndGame exchanges game ends. Waits poll in
 * slices of at most 50 ms so the cancel flag is seen.
 */
#include "protocol/dxp_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "protocol/protocol_board.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

using Clock = std::chrono::steady_clock;

// A null pointer means the caller gave no cancel flag, so the wait is never cancelled.
bool Cancelled(const std::atomic<bool>* cancel) {
  return cancel && cancel->load();
}

}  // namespace

// ---------------------------------------------------------------------------
// Connections

TDxpConnection::~TDxpConnection() {
  // The connection owns its socket, so destroying it closes the socket.
  Close();
}

TDxpConnection::TDxpConnection(TDxpConnection&& o) noexcept
    : fd_(o.fd_), splitter_(std::move(o.splitter_)) {
  // Leaves the source without a socket so its destructor cannot close the one now owned here.
  o.fd_ = -1;
}

TDxpConnection& TDxpConnection::operator=(TDxpConnection&& o) noexcept {
  if (this != &o) {
    // Our own socket is closed first or it would leak; the self check keeps a self-move from
    // closing the socket it is about to keep.
    Close();
    fd_ = o.fd_;
    splitter_ = std::move(o.splitter_);
    o.fd_ = -1;
  }
  return *this;
}

void TDxpConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TDxpConnection::Send(const TDxpMessage& message) {
  // A closed connection reports failure without formatting anything.
  if (fd_ < 0) return false;
  std::string bytes = FormatDxpMessage(message);
  // The NUL is what the other side's splitter cuts messages at; without it the message would run
  // into the next one.
  bytes.push_back('\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may write only part of the bytes, so the loop resumes at `done`; MSG_NOSIGNAL turns a
    // write to a closed peer into an error return instead of a SIGPIPE signal.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

TDxpConnection::TStatus TDxpConnection::Receive(TDxpMessage& message, std::string& error,
                                                std::chrono::milliseconds timeout,
                                                const std::atomic<bool>* cancel) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::string body;
    // Messages already in the buffer are handed out before any wait, so one recv holding several
    // messages serves that many calls without polling.
    switch (splitter_.Next(body)) {
      case TDxpSplitter::TStatus::Message: {
        TDxpParse p = ParseDxpMessage(body);
        if (!p.message) {
          error = p.error;
          return TStatus::Bad;
        }
        message = std::move(*p.message);
        return TStatus::Message;
      }
      case TDxpSplitter::TStatus::TooLong:
        error = "message too long";
        return TStatus::Bad;
      case TDxpSplitter::TStatus::None:
        break;
    }
    // The socket is checked only after the buffer is empty, so messages received before a Close
    // are still returned.
    if (fd_ < 0) return TStatus::Closed;
    // A cancel is reported as Timeout; callers tell the two apart by reading the flag again.
    if (Cancelled(cancel)) return TStatus::Timeout;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return TStatus::Timeout;
    pollfd p{fd_, POLLIN, 0};
    // Each wait is cut to 50 ms so the cancel flag is checked often: a 120 ms timeout polls for
    // 50, 50, then 20 ms.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
    if (r < 0 && errno != EINTR) return TStatus::Closed;
    // Both an interrupted poll and a poll that timed out come here and loop, recomputing the time
    // left.
    if (r <= 0) continue;
    char chunk[1024];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A recv of 0 is an orderly close by the peer; any other error also ends the connection.
    if (got <= 0) return TStatus::Closed;
    // A chunk may end inside a message; the splitter keeps the partial bytes until a later NUL
    // completes them.
    splitter_.Feed(std::string_view(chunk, static_cast<std::size_t>(got)));
  }
}

// Tries each address getaddrinfo returns, in order, keeping the first that connects; on failure
// `error` is set and a connection without a socket is returned, so Open() is false.
TDxpConnection DxpConnect(const std::string& host, int port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (const int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); r != 0) {
    error = "cannot resolve " + host + ": " + ::gai_strerror(r);
    return {};
  }
  int fd = -1;
  int last_errno = 0;
  for (addrinfo* a = list; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    last_errno = errno;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(list);
  // The error quotes only the last failed connect.
  if (fd < 0) {
    error = "cannot connect to " + host + ":" + service + ": " + std::strerror(last_errno);
    return {};
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return TDxpConnection(fd);
}

TDxpListener::~TDxpListener() {
  if (fd_ >= 0) ::close(fd_);
}

// Binds IPv4 only, to all addresses when `host` is empty or to one numeric address; the backlog is
// 1 because a session plays over a single connection.
std::string TDxpListener::Listen(const std::string& host, int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return std::string("cannot create a socket: ") + std::strerror(errno);
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (host.empty()) {
    address.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    return "not a numeric IPv4 address: " + host;
  }
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 1) != 0)
    return "cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno);
  socklen_t size = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
  // Reads the bound port back, so listening on port 0 reports the port the system chose through
  // Port().
  port_ = ntohs(address.sin_port);
  return {};
}

TDxpConnection TDxpListener::Accept(const std::atomic<bool>* cancel, std::string& error) {
  while (!Cancelled(cancel)) {
    pollfd p{fd_, POLLIN, 0};
    // Polling in 50 ms slices lets the cancel flag end the wait within that time.
    const int r = ::poll(&p, 1, 50);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // ECONNABORTED is a pending connection that was reset before accept took it; waiting goes on
      // for the next one.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return TDxpConnection(fd);
  }
  // After a cancel the reason is "stopped"; otherwise errno still holds the error from the failed
  // poll or accept.
  error = Cancelled(cancel) ? "stopped" : std::string("accept failed: ") + std::strerror(errno);
  return {};
}

// ---------------------------------------------------------------------------
// Games

namespace {

// The only game type a session accepts; it fixes square numbering and move generation for every
// conversion below.
constexpr std::uint8_t kDxpType = kInternational;

// Our game end reason for a result seen from our side.
int EndReason(int result, bool we_are_white) {
  if (result == 2) return 2;
  if (result != 1 && result != 3) return 0;
  // Turns a result (1 White won, 2 draw, 3 Black won) into the DXP reason from our side: result 1
  // with us White gives 3 (sender wins), result 3 with us White gives 1 (sender loses); any other
  // value gives 0.
  return (result == 1) == we_are_white ? 3 : 1;
}

// The result (1 White, 2 draw, 3 Black) of the other side's game end.
int ResultOfTheirEnd(int reason, bool we_are_white) {
  // Their reason is from their side, so "they lose" with us White means White won (1), and with us
  // Black means Black won (3).
  switch (reason) {
    case 1:
      return we_are_white ? 1 : 3;  // they lose
    case 2:
      return 2;
    case 3:
      return we_are_white ? 3 : 1;  // they win
    default:
      return 0;
  }
}

TDxpMove MoveMessage(const TMove& m, int seconds) {
  TDxpMove out;
  out.seconds = seconds;
  out.from = ProtocolSquare(m.Start(), kDxpType);
  out.to = ProtocolSquare(m.Destination(), kDxpType);
  // Captured squares are read from positions 1, 3, ..., 2*lt-1 of mv and converted to protocol
  // numbering.
  for (int i = 1; i <= m.lt; ++i)
    out.captured.push_back(ProtocolSquare(m.mv[static_cast<std::size_t>(2 * i - 1)], kDxpType));
  return out;
}

std::optional<TMove> LegalMove(const TDxpMove& m, const TGame& game) {
  // Rebuilds the move as move text: from 33 to 22 with a capture on 28 gives "33x22x28", a quiet
  // move gives "32-28"; MatchHubMove then looks for a legal move on the current board that fits,
  // and nullopt makes the caller treat it as illegal.
  std::string text =
      std::to_string(m.from) + (m.captured.empty() ? "-" : "x") + std::to_string(m.to);
  for (int s : m.captured) text += "x" + std::to_string(s);
  return MatchHubMove(text, game.CurBoard, game.SideToMove == black, kDxpType);
}

void Play(TGame& game, const TMove& m) {
  const int node = AddMove(game, m, game.CurMovPos, true);
  // When AddMove returns node 0 nothing else changes: the board, current node and side to move
  // stay as they were.
  if (node == 0) return;
  game.CurMovPos = node;
  MakeMove(m, game.CurBoard, kDxpType);
  game.SideToMove = game.SideToMove == white ? black : white;
}

// Holds the state of one game; a new one per game starts clocks, move counts and the back request
// afresh. It keeps references to the connection, settings and run result, which must outlive it.
class TGameRun {
 public:
  TGameRun(TDxpConnection& c, const TDxpSettings& s, TDxpRunResult& out)
      : c_(c), s_(s), out_(out) {}

  // Plays one game; false when the session cannot go on (connection lost,
  // stopped). `more` is cleared when either side wants no further game.
  bool PlayGame(TDxpGameRecord& record, const TDxpGameRequest& request, bool& more);

 private:
  void Log(const std::string& line) const {
    if (s_.log) s_.log(line);
  }
  bool OurMove(TDxpGameRecord& record);
  // Waits for the other side's move; 1 a move was played, 0 the game ended, -1 failure.
  int TheirMove(TDxpGameRecord& record, bool& more);
  // Sends our game end and waits for theirs.
  void EndGame(TDxpGameRecord& record, int result, const std::string& reason, bool& more);
  int StopCode() const;

  TDxpConnection& c_;
  const TDxpSettings& s_;
  TDxpRunResult& out_;
  // Replaced by the request's time control in PlayGame.
  double period_seconds_ = 300;
  int period_moves_ = 75;
  // Seconds used in the current period; reset to 0 each time a period's move count is reached.
  double our_used_ = 0, their_used_ = 0;
  int our_moves_ = 0, their_moves_ = 0;
  bool back_request_sent_ = false;
  // Stays -1 while no back request of ours is waiting for an answer.
  int back_to_ = -1;  // half-moves of the position our back request asks for
};

int TGameRun::StopCode() const {
  if (!s_.initiator) return 0;
  // Only the initiator counts games; the current game is not yet in out_.games, so with games = 3
  // and 2 recorded, 2 + 1 >= 3 marks this game as the last.
  return static_cast<int>(out_.games.size()) + 1 >= s_.games ? 1 : 0;
}

void TGameRun::EndGame(TDxpGameRecord& record, int result, const std::string& reason, bool& more) {
  record.result = result;
  record.reason = reason;
  record.game->Header.Result = static_cast<std::uint8_t>(result);
  // A raised cancel flag always asks for no further game.
  const int stop = Cancelled(s_.cancel) ? 1 : StopCode();
  if (stop) more = false;
  c_.Send(TDxpGameEnd{EndReason(result, record.we_are_white), stop});
  // The other side answers with its own game end; other messages are skipped.
  const auto deadline = Clock::now() + s_.end_timeout;
  while (Clock::now() < deadline) {
    TDxpMessage m;
    std::string error;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // No cancel flag is passed, so their game end is still awaited while stopping; only the
    // deadline or a closed connection ends the wait.
    const auto status = c_.Receive(m, error, left, nullptr);
    if (status == TDxpConnection::TStatus::Closed) {
      more = false;
      return;
    }
    if (status == TDxpConnection::TStatus::Timeout) break;
    if (const auto* e = std::get_if<TDxpGameEnd>(&m)) {
      // Either side's non-zero stop code ends the session after this game.
      if (e->stop_code != 0) more = false;
      return;
    }
  }
  Log("no game end from the other side");
}

bool TGameRun::OurMove(TDxpGameRecord& record) {
  TGame& game = *record.game;
  // The time of this period spread over its remaining moves, with a reserve.
  const int left_moves = period_moves_ > 0 ? period_moves_ - our_moves_ % period_moves_ : 40;
  // The 0.05 s floor keeps the budget positive after the period is overspent.
  const double remaining = std::max(0.05, period_seconds_ - our_used_);
  // Example: 300 s for 75 moves, 10 made and 40 s used gives 65 moves left, 260 s remaining and a
  // budget of 260 / 67 ≈ 3.88 s.
  double budget = remaining / (left_moves + 2);
  if (s_.max_move_seconds > 0) budget = std::min(budget, s_.max_move_seconds);
  TEngineRequest request;
  request.task = TEngineTask::Search;
  request.params = *s_.params;
  request.go_on_single = false;
  request.depth_limit = 99;
  // The hard limit is the smaller of 30% of the time remaining and three budgets; in the example
  // min(78, 11.64) gives 1164, since limits are passed as seconds times 100.
  double hard = std::min(remaining * 0.3, budget * 3);
  if (s_.max_move_seconds > 0) hard = std::min(hard, s_.max_move_seconds);
  request.hard_limit = std::max<std::int64_t>(1, std::llround(hard * 100));
  // The soft limit is twice the budget in the same units: 776 in the example.
  request.soft_limit = 2 * std::max<std::int64_t>(1, std::llround(budget * 100));
  const auto start = Clock::now();
  s_.driver->StartThinking(game, request);
  // Checks for the end of the search every 5 ms; on cancel StopThinking is asked on each check
  // until the driver reports it finished.
  while (!s_.driver->TakeEngineFinished()) {
    if (Cancelled(s_.cancel)) s_.driver->StopThinking();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The result is read only once the driver is idle.
  s_.driver->WaitIdle();
  const TEngineResult r = s_.driver->Result();
  // A cancel drops even a found move, so nothing is sent and the caller ends the game as stopped.
  if (Cancelled(s_.cancel)) return false;
  if (!r.has_move) {
    Log("the engine found no move: " + r.error);
    return false;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  our_used_ += seconds;
  ++our_moves_;
  // After a period's last move the clock starts over, so the next period gets its full time.
  if (period_moves_ > 0 && our_moves_ % period_moves_ == 0) our_used_ = 0;
  const TMove move = r.move;
  // The move is played on our board before it is sent, so both sides hold the same position.
  Play(game, move);
  Log("sent " + HubMoveText(move, kDxpType));
  if (!c_.Send(MoveMessage(move, static_cast<int>(std::lround(seconds))))) return false;
  // The test back request goes out only from the initiator, in its first game, once, after the
  // configured number of half-moves.
  if (s_.initiator && s_.back_request_after > 0 && out_.games.empty() && !back_request_sent_ &&
      HalfMovesTo(game, game.CurMovPos) >= s_.back_request_after) {
    back_request_sent_ = true;
    // Back to the position before our last move: our move again.
    back_to_ = HalfMovesTo(game, game.CurMovPos) - 1;
    // The ply counts from White's first move: with White starting and back_to_ = 9 the request
    // names move 5 with Black ('Z') to move.
    const int ply = back_to_ + (game.Header.FirstMove == black ? 1 : 0);
    c_.Send(TDxpBackRequest{ply / 2 + 1, ply % 2 == 0 ? 'W' : 'Z'});
    Log("sent a back request");
  }
  return true;
}

// Waits for the other side's move while answering back requests and game ends, and logging chat.
// Returns 1 when a move was played or the position changed, 0 when the game ended, -1 on a lost
// connection.
int TGameRun::TheirMove(TDxpGameRecord& record, bool& more) {
  TGame& game = *record.game;
  // Their clock for this period, plus a generous grace for the network.
  const double remaining = std::max(0.0, period_seconds_ - their_used_);
  // Their remaining period time plus 30 s of grace: with 300 s and 100 s used they get 230 s.
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>((remaining + 30) * 1000));
  const auto start = Clock::now();
  for (;;) {
    TDxpMessage m;
    std::string error;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const auto status = c_.Receive(m, error, left, s_.cancel);
    if (status == TDxpConnection::TStatus::Closed) {
      Log("the connection closed");
      return -1;
    }
    // An unreadable message does not end the game; the wait goes on until the same deadline.
    if (status == TDxpConnection::TStatus::Bad) {
      Log("unreadable message skipped: " + error);
      continue;
    }
    if (status == TDxpConnection::TStatus::Timeout) {
      if (Cancelled(s_.cancel)) {
        EndGame(record, 0, "stopped", more);
        return 0;
      }
      // Running out of time loses for them: we are credited with the win.
      EndGame(record, record.we_are_white ? 1 : 3, "the other side's time ran out", more);
      return 0;
    }
    if (const auto* mv = std::get_if<TDxpMove>(&m)) {
      const auto move = LegalMove(*mv, game);
      if (!move) {
        // An illegal move also loses for them, and the offending message is quoted in the reason.
        EndGame(record, record.we_are_white ? 1 : 3,
                "illegal move " + FormatDxpMessage(*mv) + " from the other side", more);
        return 0;
      }
      // Their time counts from the start of our wait, so network delay is charged to them.
      their_used_ += std::chrono::duration<double>(Clock::now() - start).count();
      ++their_moves_;
      if (period_moves_ > 0 && their_moves_ % period_moves_ == 0) their_used_ = 0;
      Play(game, *move);
      Log("received " + HubMoveText(*move, kDxpType));
      return 1;
    }
    if (const auto* e = std::get_if<TDxpGameEnd>(&m)) {
      record.result = ResultOfTheirEnd(e->reason, record.we_are_white);
      record.reason = "game end from the other side";
      record.game->Header.Result = static_cast<std::uint8_t>(record.result);
      // Our answering game end carries their stop request or, when they sent none, our own.
      const int stop = e->stop_code != 0 ? 1 : StopCode();
      if (stop) more = false;
      c_.Send(TDxpGameEnd{EndReason(record.result, record.we_are_white), stop});
      return 0;
    }
    if (std::holds_alternative<TDxpBackRequest>(m)) {
      // Taking moves back is not offered: the request is refused and the game goes on.
      c_.Send(TDxpBackAccept{1});
      ++out_.back_requests_refused;
      Log("refused a back request");
      continue;
    }
    if (const auto* k = std::get_if<TDxpBackAccept>(&m)) {
      // A refusal, or an accept when we had no request pending, leaves the position as it is.
      if (k->code != 0 || back_to_ < 0) {
        ++out_.back_requests_refused;
        Log("back request refused");
        back_to_ = -1;
        // Our move may have waited for this answer.
        if ((game.SideToMove == white) == record.we_are_white) return 1;
        continue;
      }
      // Accepted: both sides go back to the position asked for; the moves
      // after it stay in the record as a side line.
      int node = game.CurMovPos;
      // Walks up parent links until the node is no more than back_to_ half-moves from the start;
      // the moves after it stay in the record as a side line.
      while (node > 0 && HalfMovesTo(game, node) > back_to_)
        node = game.Moves[static_cast<std::size_t>(node)].parent;
      GoToMove(game, node);
      Log("back request accepted: back to half-move " + std::to_string(back_to_));
      back_to_ = -1;
      return 1;
    }
    if (const auto* chat = std::get_if<TDxpChat>(&m)) {
      Log("chat: " + chat->text);
      continue;
    }
    Log("unexpected message skipped");
  }
}

bool TGameRun::PlayGame(TDxpGameRecord& record, const TDxpGameRequest& request, bool& more) {
  // The request's time control sets the period used by both clocks.
  period_seconds_ = request.minutes * 60.0;
  period_moves_ = request.moves;
  TGame& game = *record.game;
  for (;;) {
    // The game state is checked before every move; results 1 to 3 end the game here.
    const TGameEnd end = s_.driver->CheckResult(game, false, false, true, true);
    if (end.result >= 1 && end.result <= 3) {
      EndGame(record, end.result, end.message.empty() ? "end of game" : end.message, more);
      return true;
    }
    const bool ours = (game.SideToMove == white) == record.we_are_white;
    // Our back request is unanswered: no move of ours until it is, or the two sides could go back
    // from different positions.
    if (ours && back_to_ >= 0) {
      // Our back request is unanswered: no move of ours until it is, or the
      // two sides could go back from different positions.
      const int r = TheirMove(record, more);
      if (r < 0) return false;
      // A game that ended lets the session continue unless the cancel flag is raised.
      if (r == 0) return !Cancelled(s_.cancel);
    } else if (ours) {
      if (!OurMove(record)) {
        EndGame(record, 0, Cancelled(s_.cancel) ? "stopped" : "our engine failed", more);
        return !Cancelled(s_.cancel);
      }
    } else {
      const int r = TheirMove(record, more);
      // A lost connection ends the whole session.
      if (r < 0) return false;
      if (r == 0) return !Cancelled(s_.cancel);
    }
  }
}

// Builds the game from a request: the standard start position, or the 50-letter board and the side
// to move when set_up is true. Unreadable letters give nullptr with the reason in `error`.
std::unique_ptr<TGame> NewGame(const TDxpGameRequest& request, std::string& error) {
  auto game = std::make_unique<TGame>();
  ClearGame(*game, kDxpType);
  TBoard board = StartPosition(kDxpType);
  bool black_to_move = false;
  if (request.set_up) {
    const auto b = BoardFromLetters(request.board, kDxpType, kDxpLetters, error);
    if (!b) return nullptr;
    board = *b;
    black_to_move = request.colour_to_move == 'Z';
  }
  game->StartBoard = PackBoard(board);
  game->CurBoard = board;
  game->SideToMove = black_to_move ? black : white;
  // The first mover is recorded so move numbers, such as those in back requests, can be counted
  // from it.
  game->Header.FirstMove = game->SideToMove;
  return game;
}

}  // namespace

// Plays games until the initiator's count is reached, either side asks for no more, the connection
// closes or the cancel flag is raised. Every game that started is kept in the result, even one cut
// short.
TDxpRunResult RunDxpSession(TDxpConnection& c, std::uint8_t type, const TDxpSettings& s) {
  TDxpRunResult out;
  if (type != kDxpType) {
    out.error = "DXP plays International draughts only";
    return out;
  }
  bool more = true;
  char follower_colour = s.follower_colour;
  // Each round is one game request, from us as initiator or from the other side as follower.
  while (more && !Cancelled(s.cancel) && c.Open()) {
    TDxpGameRequest request;
    std::string other;
    if (s.initiator) {
      if (static_cast<int>(out.games.size()) >= s.games) break;
      request.initiator_name = s.name;
      request.follower_colour = follower_colour;
      request.minutes = s.minutes;
      request.moves = s.moves;
      if (!c.Send(request)) {
        out.error = "the connection closed";
        break;
      }
      TDxpMessage m;
      std::string error;
      // The initiator gives the follower 30 s to accept; anything else first, even a chat, ends
      // the session.
      const auto status = c.Receive(m, error, std::chrono::seconds(30), s.cancel);
      if (status != TDxpConnection::TStatus::Message ||
          !std::holds_alternative<TDxpGameAccept>(m)) {
        out.error = status == TDxpConnection::TStatus::Bad
                        ? "bad answer to the game request: " + error
                        : "no answer to the game request";
        break;
      }
      const auto& accept = std::get<TDxpGameAccept>(m);
      if (accept.code != 0) {
        out.error = "the game request was refused (code " + std::to_string(accept.code) + ")";
        break;
      }
      other = accept.follower_name;
    } else {
      TDxpMessage m;
      std::string error;
      // A follower waits up to a day for the next request.
      const auto status = c.Receive(m, error, std::chrono::hours(24), s.cancel);
      if (status == TDxpConnection::TStatus::Closed || status == TDxpConnection::TStatus::Timeout)
        break;
      if (status == TDxpConnection::TStatus::Bad) {
        if (s.log) s.log("unreadable message skipped: " + error);
        continue;
      }
      // Chat and stray game ends between games are skipped.
      if (!std::holds_alternative<TDxpGameRequest>(m)) continue;  // chat, stray ends
      request = std::get<TDxpGameRequest>(m);
      other = request.initiator_name;
    }
    std::string error;
    TDxpGameRecord record;
    record.game = NewGame(request, error);
    if (!record.game) {
      // A request we cannot play is refused; a bad position is code 1.
      if (!s.initiator) c.Send(TDxpGameAccept{s.name, 1});
      if (s.log) s.log("refused a game request: " + error);
      if (s.initiator) break;
      continue;
    }
    if (!s.initiator && !c.Send(TDxpGameAccept{s.name, 0})) break;
    // follower_colour is the follower's own colour, so the initiator is White when the follower
    // plays 'Z'.
    record.we_are_white =
        s.initiator ? request.follower_colour == 'Z' : request.follower_colour == 'W';
    record.game->WhiteName = record.we_are_white ? s.name : other;
    record.game->BlackName = record.we_are_white ? other : s.name;
    record.game->Tournament = "DXP";
    // The engine starts each game with cleared tables.
    s.driver->ClearTables();
    TGameRun run(c, s, out);
    const bool go_on = run.PlayGame(record, request, more);
    out.games.push_back(std::move(record));
    if (!go_on) break;
    // Colours alternate from game to game; only the initiator's requests use this value.
    follower_colour = follower_colour == 'W' ? 'Z' : 'W';
  }
  return out;
}

}  // namespace kelvra
