// DXP between two of our engines on the loopback address: a game played to
// its end, and a back request that the follower refuses while the game goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "protocol/dxp_session.h"

namespace kelvra {
namespace {

std::unique_ptr<TEngineParams> InternationalParams() {
  auto p = std::make_unique<TEngineParams>();
  DefaultEngineParams(kInternational, *p);
  ReadEngine(DefaultEngineFile(KELVRA_DATA_DIR, kInternational), p->EvalFunc);
  return p;
}

TEST(Dxp, TwoOfOurEnginesPlayAGameToItsEndAndABackRequestIsRefused) {
  TDxpListener listener;
  ASSERT_EQ(listener.Listen("127.0.0.1", 0), "");
  const int port = listener.Port();
  const auto params = InternationalParams();
  TEngineDriver follower_engine(TEngineOptions{.hash_megabytes = 8, .root_learning = false});
  TEngineDriver initiator_engine(TEngineOptions{.hash_megabytes = 8, .root_learning = false});
  std::atomic<bool> cancel{false};

  TDxpRunResult follower_result;
  std::thread follower([&] {
    std::string error;
    TDxpConnection c = listener.Accept(&cancel, error);
    ASSERT_TRUE(c.Open()) << error;
    TDxpSettings s;
    s.name = "Follower";
    s.driver = &follower_engine;
    s.params = params.get();
    s.cancel = &cancel;
    s.max_move_seconds = 0.02;
    follower_result = RunDxpSession(c, kInternational, s);
  });

  std::string error;
  TDxpConnection c = DxpConnect("127.0.0.1", port, error);
  ASSERT_TRUE(c.Open()) << error;
  TDxpSettings s;
  s.initiator = true;
  s.name = "Initiator";
  s.minutes = 1;
  s.moves = 50;
  s.follower_colour = 'W';
  s.driver = &initiator_engine;
  s.params = params.get();
  s.cancel = &cancel;
  s.max_move_seconds = 0.02;
  s.back_request_after = 4;
  const TDxpRunResult r = RunDxpSession(c, kInternational, s);
  c.Close();
  follower.join();

  EXPECT_EQ(r.error, "");
  EXPECT_EQ(follower_result.error, "");
  ASSERT_EQ(r.games.size(), 1u);
  ASSERT_EQ(follower_result.games.size(), 1u);
  const TDxpGameRecord& a = r.games[0];
  const TDxpGameRecord& b = follower_result.games[0];
  // The follower got White, as asked; both sides saw the same game and result.
  EXPECT_FALSE(a.we_are_white);
  EXPECT_TRUE(b.we_are_white);
  EXPECT_EQ(a.game->WhiteName, "Follower");
  EXPECT_EQ(b.game->BlackName, "Initiator");
  EXPECT_GE(a.result, 1);
  EXPECT_LE(a.result, 3);
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.game->CurBoard, b.game->CurBoard);
  EXPECT_EQ(HalfMovesTo(*a.game, a.game->CurMovPos), HalfMovesTo(*b.game, b.game->CurMovPos));
  EXPECT_GT(HalfMovesTo(*a.game, a.game->CurMovPos), 4);
  // Refused on one side and seen refused on the other.
  EXPECT_EQ(follower_result.back_requests_refused, 1);
  EXPECT_EQ(r.back_requests_refused, 1);
}

TEST(Dxp, AGameRequestWithABadBoardIsRefused) {
  TDxpListener listener;
  ASSERT_EQ(listener.Listen("127.0.0.1", 0), "");
  const auto params = InternationalParams();
  TEngineDriver engine(TEngineOptions{.hash_megabytes = 8, .root_learning = false});
  std::atomic<bool> cancel{false};
  std::thread follower([&] {
    std::string error;
    TDxpConnection c = listener.Accept(&cancel, error);
    TDxpSettings s;
    s.driver = &engine;
    s.params = params.get();
    s.cancel = &cancel;
    RunDxpSession(c, kInternational, s);
  });
  std::string error;
  TDxpConnection c = DxpConnect("127.0.0.1", listener.Port(), error);
  ASSERT_TRUE(c.Open()) << error;
  TDxpGameRequest request;
  request.set_up = true;
  request.board = std::string(50, 'w');  // white men on their crowning row
  ASSERT_TRUE(c.Send(request));
  TDxpMessage answer;
  ASSERT_EQ(c.Receive(answer, error, std::chrono::seconds(10), nullptr),
            TDxpConnection::TStatus::Message);
  ASSERT_TRUE(std::holds_alternative<TDxpGameAccept>(answer));
  EXPECT_NE(std::get<TDxpGameAccept>(answer).code, 0);
  c.Close();  // the follower sees the connection end and returns
  follower.join();
}

}  // namespace
}  // namespace kelvra
