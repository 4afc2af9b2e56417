#pragma once

// Games over DamExchange (DXP, TCP): our engine as the initiator (it asks
// for games) or the follower (it answers requests), on either end of the
// connection. The engine thinks on the time the request gives for its
// number of moves; the other side's moves are checked against the rules;
// a game ends when a side has no move, by the draw rules, or when either
// side sends its game end (which the other answers with its own).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine_params.h"
#include "game/game.h"
#include "play/engine_driver.h"
#include "protocol/dxp_message.h"

namespace kelvra {

// A TCP connection carrying DXP messages.
class TDxpConnection {
 public:
  TDxpConnection() = default;
  explicit TDxpConnection(int fd) : fd_(fd) {}
  ~TDxpConnection();
  TDxpConnection(TDxpConnection&& o) noexcept;
  TDxpConnection& operator=(TDxpConnection&& o) noexcept;
  TDxpConnection(const TDxpConnection&) = delete;
  TDxpConnection& operator=(const TDxpConnection&) = delete;

  bool Open() const { return fd_ >= 0; }
  bool Send(const TDxpMessage& message);
  enum class TStatus { Message, Timeout, Closed, Bad };
  // Waits at most `timeout` (or until the cancel flag) for a message; Bad
  // with the reason in `error` for a message that does not read.
  TStatus Receive(TDxpMessage& message, std::string& error, std::chrono::milliseconds timeout,
                  const std::atomic<bool>* cancel);
  void Close();

 private:
  int fd_ = -1;
  TDxpSplitter splitter_;
};

// Connects to host:port (numeric address or name); error text on failure.
TDxpConnection DxpConnect(const std::string& host, int port, std::string& error);

// A listening socket on port (all addresses, or `host` when given).
class TDxpListener {
 public:
  ~TDxpListener();
  std::string Listen(const std::string& host, int port);  // empty on success
  int Port() const { return port_; }                      // the bound port (for port 0)
  // Waits for a connection (or the cancel flag); closed connection on failure.
  TDxpConnection Accept(const std::atomic<bool>* cancel, std::string& error);

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct TDxpSettings {
  bool initiator = false;
  std::string name = "Kelvra";
  // Initiator: the time control it asks for, the first game's colour of the
  // follower (then alternating), how many games.
  int minutes = 5, moves = 75;
  char follower_colour = 'Z';
  int games = 1;
  // Our engine.
  TEngineDriver* driver = nullptr;
  const TEngineParams* params = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  // How long to wait for the other side's game end after ours.
  std::chrono::milliseconds end_timeout{10000};
  // Initiator: a back request sent after this many half-moves of the first
  // game (0: none); the answer is logged. For testing the other side.
  int back_request_after = 0;
  // When above 0, no move of ours takes longer than this many seconds (quick
  // games for tests, whatever the request's time).
  double max_move_seconds = 0;
  std::function<void(const std::string&)> log;  // one line per event
};

struct TDxpGameRecord {
  std::unique_ptr<TGame> game;
  int result = 0;      // 1 White won, 2 draw, 3 Black won, 0 unknown
  std::string reason;  // how it ended
  bool we_are_white = false;
};

struct TDxpRunResult {
  std::string error;  // the session could not go on (refused, lost connection...)
  std::vector<TDxpGameRecord> games;
  int back_requests_refused = 0;  // by us (follower) or by the other side (initiator's test)
};

// Plays games on the connection until the initiator's count is reached, the
// other side does not want another game, the connection closes or the
// cancel flag is raised.
TDxpRunResult RunDxpSession(TDxpConnection& connection, std::uint8_t type,
                            const TDxpSettings& settings);

}  // namespace kelvra
