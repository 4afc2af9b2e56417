// The Hub client against real child processes: our own engine behind
// `kelvra-cli hub` in a short match, and engines that crash, hang, answer an
// illegal move or overrun their time, each losing its game with the reason.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "match/match.h"
#include "play/engine_driver.h"
#include "protocol/hub_client.h"

namespace kelvra {
namespace {

// Builds the kInternational parameters and reads the evaluation from the default engine file in
// the data folder; the caller owns the result.
std::unique_ptr<TEngineParams> InternationalParams() {
  auto p = std::make_unique<TEngineParams>();
  DefaultEngineParams(kInternational, *p);
  ReadEngine(DefaultEngineFile(KELVRA_DATA_DIR, kInternational), p->EvalFunc);
  return p;
}

// A game of type kInternational with no moves, set to the start position in both forms: StartBoard
// holds the packed board and CurBoard the unpacked one. The side to move is left as ClearGame sets
// it.
TGame StartOpening() {
  TGame g;
  ClearGame(g, kInternational);
  const TBoard start = StartPosition(kInternational);
  g.StartBoard = PackBoard(start);
  g.CurBoard = start;
  return g;
}

// The fixture gives each test one engine driver and one match environment. Every game the match
// code stores is copied into stored_, so a test can inspect finished games after the match
// returns.
class HubMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = std::make_unique<TEngineDriver>(TEngineOptions{.hash_megabytes = 8});
    env_.driver = driver_.get();
    env_.type = kInternational;
    env_.control = PerMove(1000);
    // The callback copies the game and returns true to report that it was stored.
    env_.store_game = [this](TGame& g) {
      stored_.push_back(g);
      return true;
    };
  }

  // Describes a Hub engine run as the program at path with the given arguments. margin is the time
  // allowed past the move time; the shared pointer lets a TCandidate hold it.
  std::shared_ptr<THubEngine> Hub(const std::string& path, std::vector<std::string> args,
                                  double margin = 1.0) {
    THubOptions o;
    o.program = {path, std::move(args)};
    o.type = kInternational;
    o.margin_seconds = margin;
    o.stop_grace_seconds = 3.0;  // the slow engine answers well inside it, even on a busy machine
    // Every Hub engine here gets an 8 MB hash through its parameters.
    o.params = {{"hash", "8"}};
    return std::make_shared<THubEngine>(o);
  }

  std::unique_ptr<TEngineDriver> driver_;
  TMatchEnvironment env_;
  std::vector<TGame> stored_;
};

// Level 3 plays at a fixed depth, so both games run without a clock deciding them.
TEST_F(HubMatch, OurHubEngineThroughTheClientPlaysTwoGamesAtFixedDepth) {
  env_.level = 3;
  const TCandidate ours{"internal", InternationalParams(), 0, nullptr};
  const TCandidate hub{"hub", nullptr, 0, Hub(KELVRA_CLI, {"hub"})};
  // Start returns an empty string on success; it must succeed before the match begins.
  ASSERT_EQ(hub.hub->Start(), "");
  EXPECT_FALSE(hub.hub->Early());
  // The name the child reports must begin with "Kelvra", showing that our own engine answers
  // behind the hub command.
  EXPECT_EQ(hub.hub->Name().rfind("Kelvra", 0), 0u) << hub.hub->Name();
  const TGame opening = StartOpening();
  const TMatchScore score = PlayPair(env_, opening, 1, ours, hub, "t", "s");
  EXPECT_EQ(score.Games(), 2);
  ASSERT_EQ(stored_.size(), 2u);
  for (TGame& g : stored_) {
    // Every game ends by the rules, never by a failure of the Hub side.
    EXPECT_TRUE(Side0Outcome(g.Header.Result).has_value());
    // No comment may record a loss by failure; those comments contain "lost:".
    for (const std::string& c : g.CommentsAft) EXPECT_EQ(c.find("lost:"), std::string::npos) << c;
    EXPECT_GT(HalfMovesTo(g, g.CurMovPos), 10);
  }
}

TEST_F(HubMatch, AFailingEngineLosesWithTheReasonAndTheNextGameStartsItAnew) {
  struct Case {
    const char* mode;
    THubFailure failure;
    const char* reason;
  };
  const std::string fake = std::string(KELVRA_TEST_DATA) + "/hub/fake_engine.sh";
  // Each mode is passed to the fake script as its only argument and selects the failure it shows.
  // The expected reason is a fragment of the loss comment.
  for (const Case& c : {Case{"crash", THubFailure::Crash, "exit code 3"},
                        Case{"illegal", THubFailure::IllegalMove, "illegal move \"32-22\""},
                        Case{"hang", THubFailure::Hang, "not even after \"stop\""},
                        Case{"slow", THubFailure::TimeOverrun, "took 0."}}) {
    SCOPED_TRACE(c.mode);
    stored_.clear();
    env_.control = PerMove(10);  // 0.1 s per move, 0.3 s margin
    // A 0.3 s margin over the 0.1 s move time lets the slow mode overrun quickly.
    const TCandidate bad{"bad", nullptr, 0, Hub(fake, {c.mode}, 0.3)};
    const TCandidate ours{"internal", InternationalParams(), 0, nullptr};
    const TGame opening = StartOpening();
    // Twice in a row: the second game restarts the process the first one ended.
    for (int round = 1; round <= 2; ++round) {
      // Each round must produce an outcome, and that outcome must be -1 for the failing candidate.
      const auto outcome = PlayMatchGame(env_, opening, bad, ours, false, round, 1, "t", "s");
      ASSERT_TRUE(outcome);
      EXPECT_EQ(*outcome, -1);
    }
    ASSERT_EQ(stored_.size(), 2u);
    const TGame& g = stored_.back();
    EXPECT_EQ(g.Header.Result, kResultBlackWins);
    // No move was made, so the loss reason sits in the comment of the root node, index 0.
    EXPECT_EQ(g.CurMovPos, 0);
    ASSERT_FALSE(g.CommentsAft.empty());
    // The loss comment names the candidate, here "bad", before the reason.
    EXPECT_NE(g.CommentsAft[0].find(std::string("bad lost: ")), std::string::npos)
        << g.CommentsAft[0];
    EXPECT_NE(g.CommentsAft[0].find(c.reason), std::string::npos) << g.CommentsAft[0];
  }
}

TEST(HubClient, SpeaksTheEarlyFormToAnEngineThatAnswersInIt) {
  THubOptions o;
  o.program = {std::string(KELVRA_TEST_DATA) + "/hub/fake_engine.sh", {"early"}};
  std::vector<std::string> sent;
  // Only lines sent to the engine start with "> "; those are kept with the prefix removed.
  o.trace = [&sent](const std::string& line) {
    if (line.rfind("> ", 0) == 0) sent.push_back(line.substr(2));
  };
  THubEngine e(o);
  ASSERT_EQ(e.Start(), "");
  EXPECT_TRUE(e.Early());
  EXPECT_EQ(e.Name(), "fake early");
  ASSERT_EQ(e.NewGame(), "");
  const TGame game = StartOpening();
  THubLimits limits;
  // 2 seconds, which the early form sends as "time 2000" in milliseconds.
  limits.move_time = 2;
  const THubMoveResult r = e.Think(game, limits);
  ASSERT_EQ(r.failure, THubFailure::None) << r.reason;
  EXPECT_EQ(r.move_text, "32-28");
  EXPECT_EQ(r.last_info.depth, 7);
  ASSERT_TRUE(r.last_info.score);
  EXPECT_DOUBLE_EQ(*r.last_info.score, -0.12);  // hundredths in this form
  EXPECT_EQ(r.last_info.nodes, 4321u);
  EXPECT_EQ(r.last_info.pv, "32-28 19-23");
  // The early form's own commands: a new game, the position, the time in ms.
  const std::vector<std::string> expected = {
      "new", "pos wbbbbbbbbbbbbbbbbbbbbeeeeeeeeeewwwwwwwwwwwwwwwwwwww", "time 2000", "go"};
  ASSERT_GE(sent.size(), expected.size());
  // Only the last four lines sent are compared, so anything sent during the handshake is ignored.
  EXPECT_EQ(std::vector<std::string>(sent.end() - 4, sent.end()), expected);
}

TEST(HubClient, AProgramThatIsNoHubEngineIsReportedAndReaped) {
  // The three programs cover a path that does not exist, a program that exits at once, and one
  // that echoes its input back. None of them completes a Hub handshake.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"/nonexistent/engine"}, std::vector<std::string>{"/bin/true"},
        std::vector<std::string>{"/bin/cat"}}) {
    THubOptions o;
    o.program = {argv[0], {}};
    // The 300 ms timeout bounds the wait for a program that stays alive but never answers.
    o.handshake_timeout = std::chrono::milliseconds(300);
    THubEngine e(o);
    EXPECT_NE(e.Start(), "") << argv[0];
    // After a failed start, no child process may be left running.
    EXPECT_FALSE(e.Running()) << argv[0];
  }
}

}  // namespace
}  // namespace kelvra
